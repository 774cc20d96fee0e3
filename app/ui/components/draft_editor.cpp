/*
 * Builds the form for one draft and carries out what its buttons ask for. The widget keeps the
 * draft it was opened with untouched and holds the colour and themes as working copies, with the
 * note living in its text box; edited() merges these into a new draft. It neither saves nor
 * deletes by itself but emits signals, which showDraftEditor connects to the coroutines at the
 * top. Those talk to the store, ask for confirmation and close the sheet. They hold guarded
 * pointers, since the sheet or the editor may be destroyed while they wait.
 */
#include "draft_editor.h"

#include "app_sheet.h"
#include "ask_dialog.h"
#include "models/theme_path.h"
#include "platform/async.h"
#include "platform/localization.h"
#include "services/draft_store.h"
#include "theme/theme.h"
#include "theme_picker.h"
#include "widgets/elided_label.h"
#include "widgets/flow_layout.h"
#include "widgets/icons.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace lumora {

namespace {

// Side of a colour button in pixels; half of it, 16, is the corner radius that makes the button a
// circle.
constexpr int kSwatch = 32;

DraftColors::Brightness brightness()
{
    return Theme::instance().isDark() ? DraftColors::Brightness::Dark : DraftColors::Brightness::Light;
}

QLabel *sectionLabel(const QString &key, QWidget *parent)
{
    auto *label = new QLabel(loc(key), parent);
    label->setProperty("role", QStringLiteral("label"));
    return label;
}

// A commentary source is wrapped in a translated phrase; other kinds show their label as it is.
QString sourceLabel(const Draft &draft)
{
    return draft.source.kind == QLatin1String("commentary")
               ? loc(QStringLiteral("draft_from_commentary"), {draft.source.label})
               : draft.source.label;
}

// Writes the edited draft to the store and then closes the sheet with true, which becomes the
// result of showDraftEditor. A sheet already closing is left alone, so a late click does not save
// again.
QCoro::Task<> saveDraft(QPointer<AppSheet> sheet, QPointer<DraftEditor> editor)
{
    if (!sheet || !editor || sheet->isClosing())
        co_return;
    const Draft draft = editor->edited();
    // The draft is already copied, so disabling the form now keeps a second save, a deletion or
    // more typing from slipping in during the write.
    editor->setEnabled(false);
    auto putting = DraftStore::instance().put(draft);
    co_await std::move(putting);
    // The sheet may have gone during the wait; the write is done by then, and only the closing is
    // skipped.
    if (sheet)
        sheet->closeWith(true);
}

// Asks first, then removes the draft from the store and closes the sheet with true, the same
// result as a save.
QCoro::Task<> deleteDraft(QPointer<AppSheet> sheet, QPointer<DraftEditor> editor)
{
    if (!sheet || !editor)
        co_return;
    // Copied before the first wait, so the removal does not depend on the editor still being
    // there.
    const QString uid = editor->draft().uid;
    auto asking = askConfirm(editor, loc(QStringLiteral("draft_delete_title")),
                             loc(QStringLiteral("draft_delete_body")), LKEY("draft_delete"));
    const bool confirmed = co_await std::move(asking);
    // Everything is checked again after the question, because the sheet may have closed while it
    // was open. A refusal leaves the form as it was.
    if (!confirmed || !sheet || !editor || sheet->isClosing())
        co_return;
    editor->setEnabled(false);
    auto removing = DraftStore::instance().remove(uid);
    co_await std::move(removing);
    if (sheet)
        sheet->closeWith(true);
}

QCoro::Task<> chooseThemes(QPointer<DraftEditor> editor)
{
    if (!editor)
        co_return;
    // The picker starts from the themes now in the form, including changes not yet saved.
    auto picking = showThemePicker(editor, true, editor->themes());
    const std::optional<QStringList> picked = co_await std::move(picking);
    // No result leaves the themes alone, while an empty list is a real choice and clears them.
    if (editor && picked)
        editor->setThemes(*picked);
}

// Scrim, Escape or a drag: typed text is not dropped without a word.
QCoro::Task<> confirmDismiss(QPointer<AppSheet> sheet, QPointer<DraftEditor> editor)
{
    if (!sheet || sheet->isClosing())
        co_return;
    // Nothing to lose, so the sheet closes without a question. A missing editor counts the same
    // way.
    if (!editor || !editor->hasTypedText()) {
        sheet->dismiss();
        co_return;
    }
    auto asking = askConfirm(editor, loc(QStringLiteral("draft_discard_title")),
                             loc(QStringLiteral("draft_discard_body")),
                             LKEY("draft_discard"));
    const bool discard = co_await std::move(asking);
    // Dismissing passes no value, so the caller can tell this from a save or a deletion. If the
    // reader declines, the sheet stays open with its text.
    if (discard && sheet)
        sheet->dismiss();
}

} // namespace

// The initializers after m_draft read the member, as the parameter has been moved from; this
// relies on m_draft being declared first in the class. Whether the draft is stored is looked up
// once, here. A colour out of range is pulled to the nearest valid one, so -1 becomes 0.
DraftEditor::DraftEditor(Draft draft, QWidget *parent)
    : QWidget(parent)
    , m_draft(std::move(draft))
    , m_exists(DraftStore::instance().byUid(m_draft.uid).has_value())
    , m_color(qBound(0, m_draft.color, DraftColors::kCount - 1))
    , m_themes(m_draft.themes)
{
    setObjectName(QStringLiteral("DraftEditor"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 0, 20, 16);
    column->setSpacing(10);

    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    auto *glyph = new QLabel(this);
    glyph->setPixmap(Icons::pixmap(m_draft.source.kind == QLatin1String("commentary")
                                       ? QStringLiteral("comment")
                                       : QStringLiteral("menu_book"),
                                   22, themeColor(Theme::Role::Primary)));
    header->addWidget(glyph, 0, Qt::AlignTop);
    auto *label = new QLabel(sourceLabel(m_draft), this);
    label->setObjectName(QStringLiteral("draft_label"));
    label->setProperty("role", QStringLiteral("title"));
    label->setWordWrap(true);
    // Characters that look like markup are shown literally.
    label->setTextFormat(Qt::PlainText);
    header->addWidget(label, 1);
    column->addLayout(header);

    // Without a quote m_quoteBox stays null, which refreshColor checks before tinting it.
    if (!m_draft.quote.isEmpty()) {
        m_quoteBox = new QFrame(this);
        m_quoteBox->setObjectName(QStringLiteral("draft_quote_box"));
        auto *inner = new QVBoxLayout(m_quoteBox);
        inner->setContentsMargins(12, 10, 12, 10);
        auto *quote = new ElidedLabel(m_draft.quote, 8, m_quoteBox);
        quote->setObjectName(QStringLiteral("draft_quote"));
        QFont italic = Theme::instance().font(15);
        italic.setItalic(true);
        quote->setFont(italic);
        quote->setColor(themeColor(Theme::Role::OnSurface));
        inner->addWidget(quote);
        column->addWidget(m_quoteBox);
    }

    column->addWidget(sectionLabel(LKEY("draft_color"), this));
    auto *swatches = new QHBoxLayout;
    swatches->setSpacing(10);
    // The position in m_swatches is the colour number, and refreshColor relies on that. Number 0
    // stands for no colour and carries an icon instead of a fill.
    for (int i = 0; i < DraftColors::kCount; ++i) {
        auto *swatch = new QPushButton(this);
        swatch->setObjectName(QStringLiteral("draft_color_%1").arg(i));
        swatch->setFixedSize(kSwatch, kSwatch);
        swatch->setCursor(Qt::PointingHandCursor);
        swatch->setCheckable(true);
        swatch->setAccessibleName(loc(QStringLiteral("draft_color")) + QLatin1Char(' ') + QString::number(i));
        if (i == 0)
            swatch->setIcon(Icons::icon(QStringLiteral("format_color_reset"),
                                        themeColor(Theme::Role::OnSurfaceVariant), 18));
        connect(swatch, &QPushButton::clicked, this, [this, i] { setColor(i); });
        m_swatches.append(swatch);
        swatches->addWidget(swatch);
    }
    swatches->addStretch(1);
    column->addLayout(swatches);

    column->addWidget(sectionLabel(LKEY("draft_note"), this));
    m_note = new QPlainTextEdit(m_draft.note, this);
    m_note->setObjectName(QStringLiteral("draft_note"));
    m_note->setPlaceholderText(loc(QStringLiteral("draft_note_hint")));
    m_note->setAccessibleName(loc(QStringLiteral("draft_note")));
    // Tab moves on to the next control instead of putting a tab into the note.
    m_note->setTabChangesFocus(true);
    const int line = m_note->fontMetrics().lineSpacing();
    // The box has room for three to eight lines plus 16 pixels: with a line spacing of 20 that is
    // 76 to 176 pixels high.
    m_note->setMinimumHeight(3 * line + 16);
    m_note->setMaximumHeight(8 * line + 16);
    column->addWidget(m_note);

    column->addWidget(sectionLabel(LKEY("draft_themes"), this));
    m_themesBox = new QWidget(this);
    m_themesLayout = new FlowLayout(m_themesBox);
    column->addWidget(m_themesBox);

    auto *buttons = new QHBoxLayout;
    // A draft not in the store has nothing to delete, so it gets no delete button.
    if (m_exists) {
        auto *remove = new QPushButton(loc(QStringLiteral("draft_delete")), this);
        remove->setObjectName(QStringLiteral("draft_delete"));
        remove->setProperty("variant", QStringLiteral("text"));
        remove->setIcon(Icons::icon(QStringLiteral("delete"), themeColor(Theme::Role::Error), 18));
        remove->setStyleSheet(QStringLiteral("QPushButton { color: %1; }").arg(themeColor(Theme::Role::Error).name()));
        remove->setCursor(Qt::PointingHandCursor);
        connect(remove, &QPushButton::clicked, this, &DraftEditor::deleteRequested);
        buttons->addWidget(remove);
    }
    buttons->addStretch(1);
    auto *save = new QPushButton(loc(QStringLiteral("draft_save")), this);
    save->setObjectName(QStringLiteral("draft_save"));
    save->setIcon(Icons::icon(QStringLiteral("check"), themeColor(Theme::Role::OnPrimary), 18));
    save->setCursor(Qt::PointingHandCursor);
    connect(save, &QPushButton::clicked, this, &DraftEditor::saveRequested);
    buttons->addWidget(save);
    column->addSpacing(4);
    column->addLayout(buttons);

    // Both need the widgets made above: the first styles the swatches and the quote box, the
    // second fills the theme row.
    refreshColor();
    refreshThemes();
    // Only a fresh commentary draft starts with the note: that is what it was made for.
    if (!m_exists && m_draft.source.kind == QLatin1String("commentary"))
        QTimer::singleShot(0, m_note, [note = m_note] { note->setFocus(); });
}

QString DraftEditor::note() const
{
    return m_note->toPlainText();
}

// Both sides are trimmed, in line with edited(), which trims before saving: "Grace" followed by a
// new line still counts as unchanged.
bool DraftEditor::hasTypedText() const
{
    return m_note->toPlainText().trimmed() != m_draft.note.trimmed();
}

// Clamped like the initial value, so m_color stays a valid position among the swatches.
void DraftEditor::setColor(int color)
{
    m_color = qBound(0, color, DraftColors::kCount - 1);
    refreshColor();
}

// Replaces the whole choice, keeping the first of any repeated path: a, b, a becomes a, b. The
// order matters, as the chips follow it.
void DraftEditor::setThemes(const QStringList &themes)
{
    m_themes.clear();
    for (const QString &t : themes)
        if (!m_themes.contains(t))
            m_themes.append(t);
    refreshThemes();
}

// The path refers to the copy held by the clicked chip's own handler, and stays valid through the
// refresh because the old chips are deleted only later.
void DraftEditor::removeTheme(const QString &path)
{
    m_themes.removeAll(path);
    refreshThemes();
}

// Starts from the original draft, so the fields not edited here, such as uid, source and quote,
// are carried over unchanged.
Draft DraftEditor::edited() const
{
    Draft d = m_draft;
    d.note = note().trimmed();
    d.themes = m_themes;
    d.color = m_color;
    return d;
}

// Brings the swatches and the quote box in line with m_color; it must run after any change to it.
void DraftEditor::refreshColor()
{
    const QColor accent = themeColor(Theme::Role::Primary);
    const QColor neutral = themeColor(Theme::Role::OutlineVariant);
    for (int i = 0; i < m_swatches.size(); ++i) {
        const bool chosen = i == m_color;
        const QColor fill = QColor::fromRgba(DraftColors::of(brightness(), i));
        // A click on a checkable button flips its state by itself. Setting it here again keeps the
        // current colour checked when it is clicked a second time.
        m_swatches[i]->setChecked(chosen);
        m_swatches[i]->setStyleSheet(
            QStringLiteral("QPushButton { background: %1; border: %2px solid %3; border-radius: %4px; }")
                .arg(i == 0 ? QStringLiteral("transparent") : fill.name())
                .arg(chosen ? 3 : 1)
                .arg((chosen ? accent : neutral).name())
                .arg(kSwatch / 2));
    }
    if (m_quoteBox) {
        // From 1 up the box takes the chosen colour at 0.6 opacity; with 0 it falls back to a
        // neutral surface colour.
        const QColor tint = m_color >= 1
                                ? withAlpha(QColor::fromRgba(DraftColors::of(brightness(), m_color)), 0.6)
                                : themeColor(Theme::Role::SurfaceContainerHigh);
        // The tint is written with its alpha, which the plain colour name would drop. The selector
        // names this one frame, so the rule does not spread to the widgets inside it.
        m_quoteBox->setStyleSheet(QStringLiteral("QFrame#draft_quote_box { background: %1; border-radius: 12px; }")
                                      .arg(tint.name(QColor::HexArgb)));
    }
}

// Rebuilds the row from m_themes: one chip per path, then the button that opens the picker.
void DraftEditor::refreshThemes()
{
    while (QLayoutItem *item = m_themesLayout->takeAt(0)) {
        // Out of the tree at once (a search by name finds only the new ones), deleted once
        // the click that may have led here is over.
        if (QWidget *w = item->widget()) {
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
    for (const QString &path : std::as_const(m_themes)) {
        auto *chip = new QPushButton(ThemePath::parts(path).join(QStringLiteral(" \u203A ")), m_themesBox);
        // The name holds the full path, while the visible text shows its parts with arrows between
        // them.
        chip->setObjectName(QStringLiteral("draft_theme:") + path);
        chip->setProperty("variant", QStringLiteral("chip"));
        chip->setProperty("active", true);
        // Reversing the direction puts the closing cross after the text instead of before it.
        chip->setLayoutDirection(Qt::RightToLeft);
        chip->setIcon(Icons::icon(QStringLiteral("close"), themeColor(Theme::Role::OnSecondaryContainer), 16));
        chip->setCursor(Qt::PointingHandCursor);
        // The path is captured by value, since the list it comes from changes when the chip is
        // clicked.
        connect(chip, &QPushButton::clicked, this, [this, path] { removeTheme(path); });
        m_themesLayout->addWidget(chip);
    }
    // The last button invites a first choice when there are no themes, and a change otherwise. Its
    // object name follows the same key, so a lookup by name has to allow for both.
    const QString key = m_themes.isEmpty() ? QStringLiteral("theme_choose") : QStringLiteral("theme_change");
    auto *choose = new QPushButton(loc(key), m_themesBox);
    choose->setObjectName(key);
    choose->setProperty("variant", QStringLiteral("chip"));
    choose->setIcon(Icons::icon(QStringLiteral("account_tree"), themeColor(Theme::Role::Primary), 16));
    choose->setCursor(Qt::PointingHandCursor);
    connect(choose, &QPushButton::clicked, this, &DraftEditor::themesRequested);
    m_themesLayout->addWidget(choose);
    // A different number of chips can take more or fewer rows, so the surrounding layouts are told
    // to ask for the size again.
    m_themesBox->updateGeometry();
    updateGeometry();
}

// Connects the editor's signals to the coroutines and waits for the sheet's result. The builder
// keeps its own copy of the draft.
QCoro::Task<std::optional<bool>> showDraftEditor(QWidget *context, Draft draft)
{
    auto builder = [draft](AppSheet *sheet) -> QWidget * {
        auto *editor = new DraftEditor(draft);
        QPointer<AppSheet> s(sheet);
        QPointer<DraftEditor> e(editor);
        // A signal handler cannot wait for a coroutine, so the task is started and left to run.
        // With the sheet as context, the connection ends when the sheet is destroyed.
        QObject::connect(editor, &DraftEditor::saveRequested, sheet,
                         [s, e] { fireAndForget(saveDraft(s, e), "draft_editor"); });
        QObject::connect(editor, &DraftEditor::deleteRequested, sheet,
                         [s, e] { fireAndForget(deleteDraft(s, e), "draft_editor"); });
        QObject::connect(editor, &DraftEditor::themesRequested, sheet,
                         [e] { fireAndForget(chooseThemes(e), "draft_editor"); });
        // The handler takes over the decision to close: confirmDismiss calls dismiss() itself, at
        // once or after the reader agrees.
        sheet->setDismissHandler([s, e] { fireAndForget(confirmDismiss(s, e), "draft_editor"); });
        return editor;
    };
    auto sheet = showAppSheet<bool>(context, builder, true);
    co_return co_await std::move(sheet);
}

} // namespace lumora
