#pragma once

#include "models/bible_ref.h"
#include "models/book_catalog.h"

#include <QCoro/QCoroTask>

#include <QString>

#include <functional>

class QWidget;

namespace lumora {

// The reader's three sheets. They act through the reader's own move (`goTo`) and the shared
// reader controller and draft store.
namespace ReaderSheets {

// "Geneza 1", or "Geneza 1:4" when the verse is 1 or more.
QString placeLabel(const BookCatalog &catalog, const ReaderPos &pos);

// Named bookmarks, the followed one marked. `here` is where "add here" and "move here" put a
// bookmark. A chosen bookmark becomes the followed one and `open` moves the reader to it;
// `added` runs after a bookmark is added here.
QCoro::Task<> bookmarks(QWidget *context, BookCatalog catalog, ReaderPos here,
                        std::function<void(const ReaderPos &)> open, std::function<void()> added);

// Recently read chapters; a chosen one goes to `open`.
QCoro::Task<> history(QWidget *context, BookCatalog catalog,
                      std::function<void(const ReaderPos &)> open);

// Size, line spacing and family of the reader text, applied as they change.
QCoro::Task<> textSettings(QWidget *context);

// The line heights offered, compact to spacious.
inline constexpr double kLineHeights[] = {1.35, 1.55, 1.8};
inline constexpr int kMinSize = 14;
inline constexpr int kMaxSize = 30;

} // namespace ReaderSheets

} // namespace lumora
