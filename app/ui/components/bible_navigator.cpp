/*
 * Lets the user pick a place in the Bible by typing a reference or by going through columns of
 * books, chapters and verses. Choosing a book refills the chapters and verses, and choosing a
 * chapter refills the verses; a verse, the chapter button or a typed reference then sends
 * `chosen`. The current book and chapter are held in two members that the fill methods and the
 * labels read, so they are updated before those run. How strongly a cell is lit is stored in the
 * list items and drawn by the delegate. The closing coroutine shows all this in a sheet and
 * returns the place sent.
 */
#include "bible_navigator.h"

#include "app_sheet.h"
#include "models/ref_parser.h"
#include "platform/localization.h"
#include "theme/theme.h"
#include "widgets/icons.h"

#include <QAction>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace lumora {

namespace {

// How strongly a cell shows as chosen, 0 to 1; animated when the choice changes.
constexpr int kGlowRole = Qt::UserRole + 1;
constexpr int kHighlightMs = 200;

// Draws a cell from the glow stored in its item instead of the view's selection, so a change of
// choice can be faded by writing numbers between 0 and 1. An item without a glow reads as 0, not
// chosen.
class CellDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        // The opening scroll position is computed from the same row height, so the two must stay
        // equal.
        return {option.rect.width(), BibleNavigator::kRowHeight};
    }

    void paint(QPainter *p, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        const double glow = index.data(kGlowRole).toDouble();
        const QRectF cell = QRectF(option.rect).adjusted(2, 3, -2, -3);
        QColor neutral = themeColor(Theme::Role::SurfaceContainerHigh);
        const QColor chosen = themeColor(Theme::Role::PrimaryContainer);
        // Each channel moves from neutral to chosen by the share `glow`: from 0.2 to 0.6 at a glow
        // of 0.25 gives 0.3.
        QColor fill = QColor::fromRgbF(
            float(neutral.redF() + (chosen.redF() - neutral.redF()) * glow),
            float(neutral.greenF() + (chosen.greenF() - neutral.greenF()) * glow),
            float(neutral.blueF() + (chosen.blueF() - neutral.blueF()) * glow));
        // Hovering changes just the cells that are less than half lit, so the chosen one keeps its
        // colour under the mouse.
        if (option.state & QStyle::State_MouseOver && glow < 0.5)
            fill = themeColor(Theme::Role::SurfaceContainerHighest);
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        p->setPen(Qt::NoPen);
        p->setBrush(fill);
        p->drawRoundedRect(cell, 10, 10);
        if (option.state & QStyle::State_HasFocus) {
            p->setPen(QPen(themeColor(Theme::Role::Primary), 2));
            p->setBrush(Qt::NoBrush);
            p->drawRoundedRect(cell.adjusted(1, 1, -1, -1), 9, 9);
        }
        QFont f = option.font;
        // Weight and text colour cannot be blended like the fill, so both switch at the halfway
        // point of the fade.
        f.setWeight(glow >= 0.5 ? QFont::Bold : QFont::Normal);
        p->setFont(f);
        p->setPen(themeColor(glow >= 0.5 ? Theme::Role::OnPrimaryContainer : Theme::Role::OnSurface));
        const QRect textRect = cell.toRect().adjusted(10, 0, -10, 0);
        // Measured with the font as weighted above: bold text is wider, and a name that fits in
        // normal weight may have to be cut when chosen.
        const QString text = QFontMetrics(f).elidedText(index.data(Qt::DisplayRole).toString(),
                                                        Qt::ElideRight, textRect.width());
        const auto align = Qt::AlignVCenter
                           | Qt::Alignment::fromInt(index.data(Qt::TextAlignmentRole).toInt());
        p->drawText(textRect, int(align), text);
        p->restore();
    }
};

QListWidget *makeColumn(const QString &name, QWidget *parent)
{
    auto *list = new QListWidget(parent);
    list->setObjectName(name);
    list->setAccessibleName(name);
    list->setItemDelegate(new CellDelegate(list));
    list->setUniformItemSizes(true);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setFrameShape(QFrame::NoFrame);
    // The choice is shown by the glow. The current item still moves with the arrow keys, and that
    // is what the key filter acts on.
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setMouseTracking(true);
    list->viewport()->setAutoFillBackground(false);
    list->setStyleSheet(QStringLiteral("QListWidget { background: transparent; }"));
    // With the width hint ignored, the columns share the room by their stretch factors; otherwise
    // long book names would push the ratio off.
    list->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
    list->verticalScrollBar()->setSingleStep(BibleNavigator::kRowHeight / 2);
    return list;
}

QLabel *makeTitle(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setProperty("role", QStringLiteral("label"));
    label->setContentsMargins(4, 0, 0, 2);
    return label;
}

// The column's list fires `clicked` for the mouse; Enter and Space do the same for the keyboard.
class ActivateOnKey : public QObject
{
public:
    using QObject::QObject;

protected:
    // Must be installed on a QListWidget, as `watched` is cast without a check. Sending the list's
    // own `clicked` runs the same handlers as the mouse, and returning true keeps the list from
    // handling the key as well.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key != Qt::Key_Return && key != Qt::Key_Enter && key != Qt::Key_Space)
            return false;
        auto *list = static_cast<QListWidget *>(watched);
        // An empty list, or one where no item is current yet, has nothing to activate, so the key
        // goes on to the list.
        if (!list->currentIndex().isValid())
            return false;
        emit list->clicked(list->currentIndex());
        return true;
    }
};

} // namespace

// Starts at `current`, with its book and chapter lit at once instead of faded in. The chapter
// button has to exist before the verses are filled, because filling them shows or hides it, and
// the labels come last because they use the checked chapter.
BibleNavigator::BibleNavigator(BookCatalog catalog, const ReaderPos &current, QWidget *parent)
    : QWidget(parent)
    , m_catalog(std::move(catalog))
    , m_book(current.book)
    , m_chapter(current.chapter)
{
    setObjectName(QStringLiteral("BibleNavigator"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 0, 16, 16);
    layout->setSpacing(12);

    // The typed reference, with the place it names as a button at its end.
    auto *field = new QHBoxLayout;
    field->setSpacing(8);
    m_input = new QLineEdit(this);
    m_input->setObjectName(QStringLiteral("nav_type_hint"));
    m_input->setClearButtonEnabled(true);
    m_input->addAction(Icons::icon(QStringLiteral("keyboard"),
                                   themeColor(Theme::Role::OnSurfaceVariant)),
                       QLineEdit::LeadingPosition);
    field->addWidget(m_input, 1);
    m_parsedButton = new QPushButton(this);
    m_parsedButton->setObjectName(QStringLiteral("nav_parsed"));
    m_parsedButton->setProperty("variant", QStringLiteral("text"));
    m_parsedButton->hide();
    field->addWidget(m_parsedButton);
    layout->addLayout(field);
    connect(m_input, &QLineEdit::textChanged, this, &BibleNavigator::onTextChanged);
    connect(m_input, &QLineEdit::returnPressed, this, &BibleNavigator::confirmTyped);
    connect(m_parsedButton, &QPushButton::clicked, this, &BibleNavigator::confirmTyped);

    // Three columns in the ratio 5 : 2 : 2.
    auto *columns = new QHBoxLayout;
    columns->setSpacing(8);
    auto addColumn = [this, columns](QLabel *&title, QListWidget *&list, const QString &name,
                                     int stretch) {
        auto *column = new QVBoxLayout;
        column->setSpacing(4);
        title = makeTitle(this);
        column->addWidget(title);
        list = makeColumn(name, this);
        // The list owns its filter, so both go together.
        list->installEventFilter(new ActivateOnKey(list));
        column->addWidget(list, 1);
        columns->addLayout(column, stretch);
    };
    addColumn(m_bookTitle, m_books, QStringLiteral("nav_book"), 5);
    addColumn(m_chapterTitle, m_chapters, QStringLiteral("nav_chapter"), 2);
    addColumn(m_verseTitle, m_verses, QStringLiteral("nav_verse"), 2);
    layout->addLayout(columns, 1);

    m_openChapter = new QPushButton(this);
    m_openChapter->setObjectName(QStringLiteral("nav_open_chapter"));
    layout->addWidget(m_openChapter);
    // Verse 0 stands for the chapter as a whole; the verse column sends numbers from 1.
    connect(m_openChapter, &QPushButton::clicked, this,
            [this] { emit chosen(ReaderPos{m_book, m_chapter, 0}); });

    int bookRow = -1;
    for (const BookInfo &book : m_catalog.books()) {
        auto *item = new QListWidgetItem(book.name, m_books);
        // The code identifies the book in the click handler and in searches, while the shown name
        // is just text.
        item->setData(Qt::UserRole, book.code);
        item->setData(Qt::TextAlignmentRole, int(Qt::AlignLeft));
        // The first row with the current code is lit and later ones are not, should a code occur
        // twice.
        if (bookRow < 0 && book.code == m_book) {
            bookRow = m_books->count() - 1;
            item->setData(kGlowRole, 1.0);
        }
    }
    connect(m_books, &QListWidget::clicked, this, [this](const QModelIndex &index) {
        chooseBook(index.data(Qt::UserRole).toString());
    });
    connect(m_chapters, &QListWidget::clicked, this,
            [this](const QModelIndex &index) { chooseChapter(index.row() + 1); });
    // Chapter and verse rows hold no number of their own: row 0 is number 1, so the lists must
    // stay complete and in order.
    connect(m_verses, &QListWidget::clicked, this, [this](const QModelIndex &index) {
        emit chosen(ReaderPos{m_book, m_chapter, index.row() + 1});
    });

    // A chapter the catalog does not have counts as none chosen.
    const BookInfo *book = m_catalog.book(m_book);
    if (!book || m_chapter < 1 || m_chapter > book->chapterCount())
        m_chapter = 0;
    fillChapters();
    // The check above keeps the chapter within the book's count, and the column has just been
    // filled to that count, so this item exists.
    if (m_chapter > 0)
        m_chapters->item(m_chapter - 1)->setData(kGlowRole, 1.0);
    fillVerses();

    retranslate();
    connect(&Localization::instance(), &Localization::languageChanged, this,
            &BibleNavigator::retranslate);
}

void BibleNavigator::retranslate()
{
    m_input->setPlaceholderText(loc(QStringLiteral("nav_type_hint")));
    m_input->setAccessibleName(loc(QStringLiteral("nav_type_hint")));
    m_bookTitle->setText(loc(QStringLiteral("nav_book")));
    m_chapterTitle->setText(loc(QStringLiteral("nav_chapter")));
    m_verseTitle->setText(loc(QStringLiteral("nav_verse")));
    // With no chapter chosen the button is hidden and its text is left alone. The label names the
    // chapter, which is why this runs after each choice too and not just on a language change.
    if (m_chapter > 0) {
        m_openChapter->setText(loc(QStringLiteral("nav_open_chapter"),
                                   {m_catalog.chapterLabel(m_book, m_chapter)}));
        m_openChapter->setAccessibleName(m_openChapter->text());
    }
}

void BibleNavigator::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Later showings leave the column where the user scrolled it.
    if (m_scrolledOnce)
        return;
    m_scrolledOnce = true;
    // After the first drawing, so the list knows its height: three books stay visible above.
    QTimer::singleShot(0, this, [this] {
        int index = -1;
        for (int i = 0; i < m_catalog.books().size(); ++i) {
            if (m_catalog.books()[i].code == m_book) {
                index = i;
                break;
            }
        }
        // The list scrolls by pixels, so rows are multiplied by their height: the book at index 10
        // scrolls by seven rows, leaving 7, 8 and 9 above it. Up to index 3 no scrolling is
        // needed, and an unknown book stays at -1.
        if (index > 3)
            m_books->verticalScrollBar()->setValue((index - 3) * kRowHeight);
    });
}

void BibleNavigator::onTextChanged(const QString &text)
{
    // Replaced on each edit, even by none, so confirming can never send a reference that an
    // earlier text named.
    m_parsed = RefParser::parse(text, m_catalog);
    if (!m_parsed) {
        m_parsedButton->hide();
        return;
    }
    QString label = m_catalog.nameOf(m_parsed->book) + QLatin1Char(' ')
                    + QString::number(m_parsed->chapter);
    // A reference without a verse shows as the name and "3", one with a verse as the name and
    // "3:16".
    if (m_parsed->verse >= 1)
        label += QLatin1Char(':') + QString::number(m_parsed->verse);
    m_parsedButton->setText(label);
    m_parsedButton->setAccessibleName(label);
    m_parsedButton->show();
}

void BibleNavigator::confirmTyped()
{
    // Enter gets here even when the text names no place, and then nothing happens.
    if (m_parsed)
        emit chosen(*m_parsed);
}

// Moves the highlight, then rebuilds both columns to the right. It sends no `chosen`: a book alone
// is not yet a place. An unknown code changes nothing.
void BibleNavigator::chooseBook(const QString &code)
{
    const BookInfo *book = m_catalog.book(code);
    if (!book)
        return;
    int row = -1;
    for (int i = 0; i < m_books->count(); ++i) {
        if (m_books->item(i)->data(Qt::UserRole).toString() == code) {
            row = i;
            break;
        }
    }
    markChosen(m_books, row);
    m_book = code;
    // A book with a single chapter has that chapter chosen right away, so its verses are listed
    // without another click. In other books the old chapter number would mean nothing, so it is
    // dropped and the verses stay empty.
    m_chapter = book->chapterCount() == 1 ? 1 : 0;
    fillChapters();
    // The refill made new items with no glow, so the chapter chosen above has to be lit again.
    if (m_chapter > 0)
        m_chapters->item(0)->setData(kGlowRole, 1.0);
    fillVerses();
    retranslate();
}

// Keeps the book and changes the chapter; numbers outside 1 to the book's count are ignored. The
// verses and the button's label follow from the new number, so it is stored before they are
// rebuilt.
void BibleNavigator::chooseChapter(int chapter)
{
    const BookInfo *book = m_catalog.book(m_book);
    if (!book || chapter < 1 || chapter > book->chapterCount())
        return;
    markChosen(m_chapters, chapter - 1);
    m_chapter = chapter;
    fillVerses();
    retranslate();
}

// Rebuilds the column from the current book, leaving it empty when the catalog does not have that
// book. The new items are unlit, so the caller lights the chosen one.
void BibleNavigator::fillChapters()
{
    m_chapters->clear();
    const BookInfo *book = m_catalog.book(m_book);
    const int count = book ? book->chapterCount() : 0;
    for (int n = 1; n <= count; ++n) {
        auto *item = new QListWidgetItem(QString::number(n), m_chapters);
        item->setData(Qt::TextAlignmentRole, int(Qt::AlignHCenter));
    }
    m_chapters->scrollToTop();
}

// Chapter 0 means none chosen: the column is emptied and the chapter button hidden. Both depend on
// the same number, so they are updated together here.
void BibleNavigator::fillVerses()
{
    m_verses->clear();
    const int count = m_chapter > 0 ? m_catalog.versesIn(m_book, m_chapter) : 0;
    for (int n = 1; n <= count; ++n) {
        auto *item = new QListWidgetItem(QString::number(n), m_verses);
        item->setData(Qt::TextAlignmentRole, int(Qt::AlignHCenter));
    }
    m_verses->scrollToTop();
    m_openChapter->setVisible(m_chapter > 0);
}

// Finds the lit row that is to lose the choice and fades it out while `row` fades in. When no
// other row is lit, as after a refill, just the new one fades in.
void BibleNavigator::markChosen(QListWidget *list, int row)
{
    int previous = -1;
    for (int i = 0; i < list->count(); ++i) {
        if (list->item(i)->data(kGlowRole).toDouble() > 0) {
            if (i != row)
                previous = i;
        }
    }
    // Choosing the fully lit cell again does nothing; a new fade would start it from 0 and make it
    // flicker.
    if (previous == -1 && row >= 0 && list->item(row)->data(kGlowRole).toDouble() >= 1.0)
        return;
    // A cross-fade between the cell that loses the choice and the one that gains it.
    auto *fade = new QVariantAnimation(list);
    fade->setDuration(kHighlightMs);
    fade->setEasingCurve(QEasingCurve::OutCubic);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    QPointer<QListWidget> guard(list);
    connect(fade, &QVariantAnimation::valueChanged, list, [guard, row, previous](const QVariant &v) {
        if (!guard)
            return;
        // The value is already eased: halfway through the time it is 0.875, so the gaining cell is
        // at 0.875 and the losing one at 0.125. The two always add up to 1.
        const double t = v.toDouble();
        if (previous >= 0 && previous < guard->count())
            guard->item(previous)->setData(kGlowRole, 1.0 - t);
        if (row >= 0 && row < guard->count())
            guard->item(row)->setData(kGlowRole, t);
    });
    for (int i = 0; i < list->count(); ++i) {
        if (i != row && i != previous)
            list->item(i)->setData(kGlowRole, 0.0);
    }
    // The animation deletes itself at the end, so no member has to keep track of it.
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

// Opens the navigator in a sheet and waits for the place, or for none when the sheet is dismissed.
// Catalog and position are taken by value and copied into the builder, so neither depends on the
// caller's variables.
QCoro::Task<std::optional<ReaderPos>> showBibleNavigator(QWidget *context, BookCatalog catalog,
                                                         ReaderPos current)
{
    const int height = int(context->window()->height() * 0.88);
    // A named builder: GCC destroys temporaries inside a co_await expression twice.
    AppSheet::Builder builder = [catalog, current, height](AppSheet *sheet) -> QWidget * {
        // A window 1000 pixels high gives a sheet height of 880 and a navigator of 844. In a very
        // low window the result is held at 200, so the columns keep some room.
        auto *navigator = new BibleNavigator(catalog, current);
        // The sheet adds its handle above the content.
        navigator->setFixedHeight(qMax(200, height - 36));
        // Closing the sheet with the place is what ends the wait below. The variant holds a
        // ReaderPos, the same type the awaited call asks for, so it converts back unchanged.
        QObject::connect(navigator, &BibleNavigator::chosen, sheet, [sheet](const ReaderPos &place) {
            sheet->closeWith(QVariant::fromValue(place));
        });
        return navigator;
    };
    auto awaited = showAppSheet<ReaderPos>(context, std::move(builder), true);
    std::optional<ReaderPos> place = co_await std::move(awaited);
    co_return place;
}

} // namespace lumora
