#pragma once

#include "models/bible_ref.h"
#include "models/book_catalog.h"

#include <QCoro/QCoroTask>

#include <QMetaType>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace lumora {

// Where the reader goes next: a typed reference, or book, chapter and verse picked in three
// columns. Emits `chosen` once with the place; verse 0 means the whole chapter.
class BibleNavigator : public QWidget
{
    Q_OBJECT
public:
    // Rows of the three columns: 46 units of cell with 3 above and below.
    static constexpr int kRowHeight = 52;

    BibleNavigator(BookCatalog catalog, const ReaderPos &current, QWidget *parent = nullptr);

    const QString &chosenBook() const { return m_book; }
    int chosenChapter() const { return m_chapter; }
    const std::optional<ReaderPos> &parsed() const { return m_parsed; }

    QLineEdit *input() const { return m_input; }
    QPushButton *parsedButton() const { return m_parsedButton; }
    QListWidget *books() const { return m_books; }
    QListWidget *chapters() const { return m_chapters; }
    QListWidget *verses() const { return m_verses; }
    QPushButton *openChapterButton() const { return m_openChapter; }

    void chooseBook(const QString &code);
    void chooseChapter(int chapter);

signals:
    void chosen(const lumora::ReaderPos &place);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void onTextChanged(const QString &text);
    void confirmTyped();
    void fillChapters();
    void fillVerses();
    void markChosen(QListWidget *list, int row);
    void retranslate();

    BookCatalog m_catalog;
    QString m_book;
    int m_chapter = 0;
    std::optional<ReaderPos> m_parsed;
    bool m_scrolledOnce = false;

    QLineEdit *m_input;
    QPushButton *m_parsedButton;
    QLabel *m_bookTitle;
    QLabel *m_chapterTitle;
    QLabel *m_verseTitle;
    QListWidget *m_books;
    QListWidget *m_chapters;
    QListWidget *m_verses;
    QPushButton *m_openChapter;
};

// Opens the navigator in a bottom sheet 0.88 of the window high; none when dismissed.
QCoro::Task<std::optional<ReaderPos>> showBibleNavigator(QWidget *context, BookCatalog catalog,
                                                         ReaderPos current);

} // namespace lumora

Q_DECLARE_METATYPE(lumora::ReaderPos)
