/*
 * Shows the stored studies as a list of painted cards, with a search field that filters them and a
 * floating button that starts a new one. StudiesModel holds the full list and the filtered one,
 * and the rows of the view index the filtered one. The first time the screen is shown it asks
 * StudyStore to load; the store's changed signal then leads through refresh and reload to a new
 * filtering. After a reload or a new query, showList picks between the list and the empty page.
 * The card delegate measures and paints with the same wrapping code, and the two must agree or
 * text would leave its card.
 */
#include "studies_screen.h"

#include "components/ask_dialog.h"
#include "models/studies_list.h"
#include "platform/async.h"
#include "platform/localization.h"
#include "screens/study_detail/study_detail_screen.h"
#include "services/study_store.h"
#include "theme/theme.h"
#include "widgets/icons.h"
#include "widgets/title_bar.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace lumora {

namespace {

// Width kept free for the icon at the left of a card. Both textWidth and the text position in
// paint count on it.
constexpr int kIconColumn = 44;

// The font is asked of the theme at each use, so a theme change takes effect once the list is laid
// out and painted again.
QFont titleFont()
{
    return Theme::instance().font(15, QFont::DemiBold);
}

QFont lineFont()
{
    return Theme::instance().font(13);
}

// At most `maxLines` lines of `text` in `width`, the last cut with an ellipsis.
QStringList wrapped(const QString &text, const QFont &font, int width, int maxLines)
{
    QStringList lines;
    // No text gives no lines, so a study without places takes up no height for them.
    if (text.isEmpty())
        return lines;
    QTextLayout layout(text, font);
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // On the last permitted line, the whole remaining text is cut to the width; if it fits, it
        // stays as it is. With maxLines 2, the first line comes from the layout and the second
        // holds the rest. maxLines must be at least 1, as 0 would never match and so set no limit.
        if (lines.size() == maxLines - 1) {
            lines << QFontMetrics(font).elidedText(text.mid(line.textStart()), Qt::ElideRight,
                                                   width);
            break;
        }
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

// A study's card: its icon, the title (two lines at most), then at most three lines: the
// places it holds and its size and date.
class StudyCardDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The line with size and date is not part of this: it takes exactly one line, which sizeHint
    // adds and paint cuts to the width.
    struct Lines
    {
        QStringList title;
        QStringList places;
    };

    static Lines linesFor(const QModelIndex &index, int textWidth)
    {
        // The lower bound keeps the layout width positive in a very narrow view: a row of 100
        // pixels leaves 4 for the text, and 80 is used instead.
        const int width = qMax(80, textWidth);
        Lines out;
        out.title = wrapped(index.data(StudiesModel::TitleRole).toString(), titleFont(), width, 2);
        out.places = wrapped(index.data(StudiesModel::PlacesRole).toString(), lineFont(), width, 2);
        return out;
    }

    // Takes off the card's side margins (12 each), the inset before the icon column, the column
    // itself and 12 at the right. A row of 600 pixels leaves 504 for text, which paint starts at
    // 72 and which ends at 576, 12 short of the card's edge.
    static int textWidth(int rowWidth) { return rowWidth - 24 - 16 - kIconColumn - 12; }

    // The height depends on how the text wraps, so the width is taken from the viewport, or from
    // the option when there is no item view.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const auto *view = qobject_cast<const QAbstractItemView *>(option.widget);
        const int rowWidth = view ? view->viewport()->width() : option.rect.width();
        const Lines lines = linesFor(index, textWidth(rowWidth));
        // The final 8 are the 4 pixels that paint leaves free above and below the card. With line
        // spacings of 20 and 17, two title lines and one line of places give 14 + 40 + 4 + 34 + 14
        // + 8 = 114.
        const int h = 14 + int(lines.title.size()) * QFontMetrics(titleFont()).lineSpacing() + 4
                      + int(lines.places.size() + 1) * QFontMetrics(lineFont()).lineSpacing()
                      + 14 + 8;
        return {rowWidth, h};
    }

    void paint(QPainter *p, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QRect card = option.rect.adjusted(12, 4, -12, -4);
        QPainterPath path;
        // The half pixel inset puts the one pixel outline on pixel centres, so its straight edges
        // are drawn sharp.
        path.addRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        QColor fill = themeColor(Theme::Role::SurfaceContainerLow);
        if (option.state & QStyle::State_MouseOver)
            fill = mixColors(fill, themeColor(Theme::Role::SurfaceContainerHigh), 0.7);
        p->fillPath(path, fill);
        // The list has selection turned off, so the outline colour is what marks the current row
        // for keyboard users.
        p->setPen(QPen(option.state & QStyle::State_HasFocus ? themeColor(Theme::Role::Primary)
                                                              : themeColor(Theme::Role::OutlineVariant),
                       1));
        p->drawPath(path);
        p->drawPixmap(card.left() + 14, card.top() + 14,
                      Icons::pixmap(QStringLiteral("collections_bookmark"), 26,
                                    themeColor(Theme::Role::Primary)));

        const int x = card.left() + 16 + kIconColumn;
        // The width must equal the one sizeHint measured with, or the text could wrap into more
        // lines than the row has room for.
        const int width = textWidth(option.rect.width());
        const Lines lines = linesFor(index, width);
        int y = card.top() + 10;
        p->setPen(themeColor(Theme::Role::OnSurface));
        p->setFont(titleFont());
        const QFontMetrics tm(titleFont());
        for (const QString &line : lines.title) {
            // drawText takes the baseline, so the ascent is added to the top of the line.
            p->drawText(x, y + tm.ascent(), line);
            y += tm.lineSpacing();
        }
        y += 4;
        const QFontMetrics lm(lineFont());
        p->setFont(lineFont());
        p->setPen(themeColor(Theme::Role::Primary));
        for (const QString &line : lines.places) {
            p->drawText(x, y + lm.ascent(), line);
            y += lm.lineSpacing();
        }
        p->setPen(themeColor(Theme::Role::OnSurfaceVariant));
        p->drawText(x, y + lm.ascent(),
                    lm.elidedText(index.data(StudiesModel::MetaRole).toString(), Qt::ElideRight,
                                  width));
        p->restore();
    }
};

} // namespace

StudiesModel::StudiesModel(QObject *parent)
    : QAbstractListModel(parent)
{}

int StudiesModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_shown.size());
}

// Texts are put together when asked for, so they follow the current language without a change to
// the model. An untitled study gets its substitute title here, for display and for screen readers
// alike.
QVariant StudiesModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_shown.size())
        return {};
    const Study &study = *m_shown.at(index.row());
    const QString title = study.title.isEmpty() ? loc(QStringLiteral("study_untitled"))
                                                : study.title;
    switch (role) {
    case Qt::DisplayRole:
    case TitleRole:
        return title;
    case PlacesRole:
        return StudiesList::placesLine(study);
    case MetaRole:
        return metaLine(study);
    case UidRole:
        return study.uid;
    // The card is painted, so a screen reader depends on this text. It joins title, places and
    // details, and skips the places when there are none.
    case Qt::AccessibleTextRole: {
        QString text = title;
        if (const QString places = StudiesList::placesLine(study); !places.isEmpty())
            text += QStringLiteral(", ") + places;
        return text + QStringLiteral(", ") + metaLine(study);
    }
    default:
        return {};
    }
}

std::shared_ptr<Study> StudiesModel::studyAt(int row) const
{
    return row >= 0 && row < m_shown.size() ? m_shown.at(row) : nullptr;
}

// An unchanged query returns early, because a model reset would cost the view its current row for
// nothing.
void StudiesModel::setQuery(const QString &query)
{
    if (query == m_query)
        return;
    m_query = query;
    refilter();
}

// The query stays in force, so a change in the store does not undo a running search.
void StudiesModel::reload()
{
    m_all = StudyStore::instance().studies();
    refilter();
}

void StudiesModel::setStudies(QList<std::shared_ptr<Study>> studies)
{
    m_all = std::move(studies);
    refilter();
}

// The reset calls must enclose the assignment, since the view may not read rows while they are
// being replaced. Indexes obtained before it are no longer valid.
void StudiesModel::refilter()
{
    beginResetModel();
    m_shown = StudiesList::filter(m_all, m_query);
    endResetModel();
}

// The locale follows the language chosen in the app, not that of the system. The time is made
// local before the date is taken, so an edit at 23:30 UTC counts as the next day for a reader two
// hours ahead.
QString StudiesModel::metaLine(const Study &study)
{
    const QLocale locale(Localization::instance().language());
    return locCount(QStringLiteral("study_items"), study.items.size())
           + QStringLiteral(" · ")
           + locale.toString(study.updatedAt.toLocal().date(), QStringLiteral("yyyy MMM d"));
}

StudiesScreen::StudiesScreen(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("StudiesScreen"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_bar = new TitleBar(this);
    m_search = new QLineEdit;
    m_search->setObjectName(QStringLiteral("studies_search_field"));
    m_search->setClearButtonEnabled(true);
    m_search->hide();
    m_bar->setLeading(m_search);
    // The handler uses m_model, which is created further down in this constructor, so the field's
    // text must not change before then.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_model->setQuery(text);
        showList();
    });
    m_searchButton = new QToolButton(m_bar);
    m_searchButton->setObjectName(QStringLiteral("studies_search"));
    m_searchButton->setAutoRaise(true);
    m_searchButton->setFixedSize(40, 40);
    m_searchButton->setIconSize(QSize(22, 22));
    m_searchButton->setCursor(Qt::PointingHandCursor);
    connect(m_searchButton, &QToolButton::clicked, this, [this] { setSearching(!m_searching); });
    m_bar->addAction(m_searchButton);
    layout->addWidget(m_bar);

    m_empty = new QWidget(this);
    m_empty->setObjectName(QStringLiteral("studies_empty"));
    auto *emptyLayout = new QVBoxLayout(m_empty);
    emptyLayout->setContentsMargins(32, 32, 32, 32);
    emptyLayout->setSpacing(12);
    emptyLayout->addStretch(1);
    m_emptyIcon = new QLabel(m_empty);
    m_emptyIcon->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(m_emptyIcon);
    m_emptyText = new QLabel(m_empty);
    m_emptyText->setObjectName(QStringLiteral("studies_empty_text"));
    m_emptyText->setProperty("role", QStringLiteral("body"));
    m_emptyText->setWordWrap(true);
    m_emptyText->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(m_emptyText);
    emptyLayout->addStretch(2);
    layout->addWidget(m_empty, 1);

    m_model = new StudiesModel(this);
    m_list = new QListView(this);
    m_list->setObjectName(QStringLiteral("studies_list"));
    m_list->setModel(m_model);
    // setItemDelegate does not take ownership; the list as parent is what deletes the delegate.
    m_list->setItemDelegate(new StudyCardDelegate(m_list));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setMouseTracking(true);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Row heights depend on the width, so the list has to be laid out again when it is resized.
    m_list->setResizeMode(QListView::Adjust);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Hundreds of studies: the first screenful is laid out before the rest.
    m_list->setLayoutMode(QListView::Batched);
    m_list->setBatchSize(30);
    m_list->viewport()->setAutoFillBackground(false);
    // Tap or Enter opens the study.
    connect(m_list, &QListView::clicked, this,
            [this](const QModelIndex &index) { openStudy(index.row()); });
    connect(m_list, &QListView::activated, this,
            [this](const QModelIndex &index) { openStudy(index.row()); });
    layout->addWidget(m_list, 1);

    // This button is in no layout: it floats above the list, and placeButton gives it its place.
    m_new = new QPushButton(this);
    m_new->setObjectName(QStringLiteral("study_new_short"));
    m_new->setProperty("variant", QStringLiteral("tonal"));
    m_new->setCursor(Qt::PointingHandCursor);
    m_new->setMinimumHeight(48);
    m_new->setIconSize(QSize(22, 22));
    connect(m_new, &QPushButton::clicked, this,
            [this] { fireAndForget(newStudy(), "StudiesScreen"); });

    connect(&StudyStore::instance(), &StudyStore::changed, this, &StudiesScreen::refresh);
    connect(&Localization::instance(), &Localization::languageChanged, this,
            &StudiesScreen::retranslate);
    connect(&Theme::instance(), &Theme::changed, this, &StudiesScreen::retranslate);
    retranslate();
    refresh();
}

StudiesScreen::~StudiesScreen()
{
    // Disconnects ahead of the base class destructors, so that a change in the store cannot run
    // refresh on a partly destroyed screen.
    disconnect(&StudyStore::instance(), nullptr, this, nullptr);
}

void StudiesScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The event comes again whenever the screen is shown anew, so the flag limits the request to
    // the first time. Nothing waits for the load here; the rows are filled when the store emits
    // changed.
    if (!m_loadAsked) {
        m_loadAsked = true;
        fireAndForget(StudyStore::instance().load(), "StudiesScreen");
    }
    placeButton();
}

void StudiesScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeButton();
}

// Keeps the button 20 pixels from the right and bottom edges and at least 48 high. On a screen of
// 400 by 600, a hint of 120 by 40 gives a button of 120 by 48 at (260, 532). raise keeps it above
// the list, which fills the same area.
void StudiesScreen::placeButton()
{
    m_new->adjustSize();
    const QSize size = m_new->sizeHint().expandedTo(QSize(0, 48));
    m_new->setGeometry(width() - size.width() - 20, height() - size.height() - 20, size.width(),
                       size.height());
    m_new->raise();
}

void StudiesScreen::retranslate()
{
    m_bar->setTitle(loc(QStringLiteral("studies_title")));
    m_search->setPlaceholderText(loc(QStringLiteral("studies_search")));
    m_search->setAccessibleName(m_search->placeholderText());
    m_searchButton->setToolTip(loc(QStringLiteral("studies_search")));
    m_searchButton->setAccessibleName(m_searchButton->toolTip());
    m_searchButton->setIcon(Icons::icon(m_searching ? QStringLiteral("close")
                                                    : QStringLiteral("search"),
                                        themeColor(Theme::Role::OnSurfaceVariant)));
    m_emptyIcon->setPixmap(Icons::pixmap(QStringLiteral("collections_bookmark"), 48,
                                         themeColor(Theme::Role::Outline)));
    m_new->setText(loc(QStringLiteral("study_new_short")));
    m_new->setAccessibleName(loc(QStringLiteral("study_new")));
    m_new->setIcon(Icons::icon(QStringLiteral("add"), themeColor(Theme::Role::OnSecondaryContainer)));
    m_list->setAccessibleName(loc(QStringLiteral("studies_title")));
    // The model does not change with the language or the theme, so the view has to be told to
    // measure its rows again with the new texts and fonts. The button is placed again below
    // because its label may have another width.
    m_list->doItemsLayout();
    showList();
    placeButton();
}

void StudiesScreen::setSearching(bool searching)
{
    if (m_searching == searching)
        return;
    // The flag has to be set before retranslate, which uses it to choose between the close and the
    // search icon.
    m_searching = searching;
    m_search->setVisible(searching);
    m_bar->titleLabel()->setVisible(!searching);
    retranslate();
    // The field takes the focus once it is visible. On closing, clear emits textChanged if there
    // was text, and that handler resets the filter and calls showList.
    if (searching)
        m_search->setFocus();
    else
        m_search->clear(); // empties the query
}

void StudiesScreen::refresh()
{
    m_model->reload();
    showList();
}

// Shows either the list or the empty page. The text in the search field decides whether the page
// says that there are no studies or that none were found.
void StudiesScreen::showList()
{
    const bool empty = m_model->rowCount() == 0;
    m_emptyText->setText(loc(m_search->text().isEmpty() ? QStringLiteral("studies_empty")
                                                        : QStringLiteral("studies_none_found")));
    m_empty->setVisible(empty);
    m_list->setVisible(!empty);
}

// A row outside the list, such as -1 from an invalid index, yields no study and is ignored.
void StudiesScreen::openStudy(int row)
{
    if (const auto study = m_model->studyAt(row))
        StudyDetailScreen::open(this, study->uid);
}

QCoro::Task<> StudiesScreen::newStudy()
{
    // The screen may be destroyed while the coroutine waits for the dialog or the store, so after
    // the first wait it is reached through this pointer alone. A study whose name was entered is
    // still created then, but not opened.
    QPointer<StudiesScreen> self(this);
    auto asking = askText(this, loc(QStringLiteral("study_new")), QString(),
                          QStringLiteral("study_name_hint"));
    const std::optional<QString> name = co_await std::move(asking);
    // A cancelled dialog gives no value and a name of spaces counts as empty; both end here
    // without creating a study.
    if (!name || name->trimmed().isEmpty())
        co_return;
    auto creating = StudyStore::instance().create(*name);
    const std::shared_ptr<Study> study = co_await std::move(creating);
    if (self)
        StudyDetailScreen::open(self, study->uid);
}

} // namespace lumora
