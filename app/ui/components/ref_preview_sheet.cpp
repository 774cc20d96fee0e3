/*
 * Builds the sheet that previews a list of references and turns the user's choice into the
 * coroutine's result. The builder lambda stacks an optional note and one TargetPreview per
 * reference; the previews load their own verses, so the sheet opens without waiting for them. A
 * preview's follow signal closes the sheet with the list it carries, and that list is what the
 * awaiting caller receives. Nested previews come back through this same function, called by
 * TargetPreview.
 */
#include "ref_preview_sheet.h"

#include "app_sheet.h"
#include "theme/theme.h"
#include "widgets/icons.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace lumora {

QCoro::Task<std::optional<QList<RefTarget>>> showRefPreview(QWidget *context,
                                                            QList<RefTarget> refs, QString query,
                                                            std::optional<QString> visitedNote)
{
    auto builder = [refs, query, visitedNote](AppSheet *sheet) -> QWidget * {
        auto *content = new QWidget;
        content->setObjectName(QStringLiteral("RefPreviewSheet"));
        // Opens small; the user drags it up to read more, and it scrolls inside.
        sheet->setExtent({0.3, 0.3, 0.95});
        auto *layout = new QVBoxLayout(content);
        layout->setContentsMargins(0, 0, 0, 16);
        layout->setSpacing(4);
        if (visitedNote) {
            auto *row = new QHBoxLayout;
            row->setContentsMargins(16, 0, 16, 4);
            row->setSpacing(6);
            const QColor tertiary = themeColor(Theme::Role::Tertiary);
            auto *icon = new QLabel(content);
            icon->setPixmap(Icons::pixmap(QStringLiteral("history"), 16, tertiary));
            row->addWidget(icon, 0, Qt::AlignTop);
            auto *note = new QLabel(*visitedNote, content);
            note->setObjectName(QStringLiteral("visited_note"));
            // Plain text keeps markup characters in the note literal; the stretch of 1 below gives
            // it the width left by the icon, where it wraps.
            note->setTextFormat(Qt::PlainText);
            note->setWordWrap(true);
            note->setFont(Theme::instance().font(12));
            note->setStyleSheet(QStringLiteral("color: %1;").arg(tertiary.name()));
            row->addWidget(note, 1);
            layout->addLayout(row);
        }
        for (qsizetype i = 0; i < refs.size(); ++i) {
            // Separators go between previews only: three references give two lines, a single one
            // gives none.
            if (i > 0) {
                auto *line = new QFrame(content);
                line->setFrameShape(QFrame::HLine);
                line->setStyleSheet(QStringLiteral("color: %1;")
                                        .arg(themeColor(Theme::Role::OutlineVariant).name()));
                layout->addWidget(line);
            }
            auto *preview = new TargetPreview(refs.at(i), query, content);
            // The sheet is the context object, so the connection ends with it. The first follow
            // from any preview closes the whole sheet.
            QObject::connect(preview, &TargetPreview::follow, sheet,
                             [sheet](const QList<RefTarget> &targets) {
                                 sheet->closeWith(QVariant::fromValue(targets));
                             });
            layout->addWidget(preview);
        }
        layout->addStretch();
        return content;
    };
    co_return co_await showAppSheet<QList<RefTarget>>(context, builder, true);
}

} // namespace lumora
