/*
 * Covers the window with a dimmed overlay that offers an update, downloads it and installs it or
 * hands the package to the system. The checkUpdates functions ask VelmarUpdater for news and pass
 * a result through offer() to showUpdateDialog(), which lets one dialog exist at a time and waits
 * for its closed() signal. Inside the dialog, run() and the other state changes set m_downloading,
 * m_fraction, m_status, m_failure and m_package, then call refresh(), which derives the texts,
 * buttons and layout from them. The coroutines hold QPointers because the dialog or its screen can
 * be destroyed while they wait.
 */
#include "update_dialog.h"

#include "platform/async.h"
#include "theme/theme.h"
#include "widgets/app_navigator.h"

#include <QCoro/QCoroSignal>

#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace lumora {

namespace {

// Width left for the content: the panel is 420 + 48 = 468 wide, and its two side margins of 24
// take the rest.
constexpr int kWidth = 420;
constexpr int kChangesMaxHeight = 260;

const QString kGeneric =
    QStringLiteral("Actualizarea nu a reușit. Verifică internetul și încearcă din nou.");

// Plain text keeps markup in a changelog or failure message from being interpreted. Word wrap
// makes the height depend on the width, which is why place() asks for heightForWidth().
QLabel *label(const QString &name, const QString &role, QWidget *parent)
{
    auto *l = new QLabel(parent);
    l->setObjectName(name);
    l->setProperty("role", role);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    return l;
}

} // namespace

// The window owns the dialog as its parent. The overlay callback holds a QPointer, so calling it
// after the dialog is deleted does nothing.
UpdateDialog *UpdateDialog::open(QWidget *context, const VelmarUpdateInfo &info)
{
    QWidget *window = context->window();
    auto *dialog = new UpdateDialog(window, info);
    QPointer<UpdateDialog> guard(dialog);
    AppNavigator::registerOverlay(dialog, [guard] {
        if (guard)
            guard->tryDismiss();
    });
    dialog->setGeometry(window->rect());
    dialog->show();
    dialog->raise();
    // With the focus inside the dialog, a key the button ignores, such as Escape, travels up to
    // keyPressEvent().
    dialog->m_update->setFocus(Qt::PopupFocusReason);
    return dialog;
}

UpdateDialog::UpdateDialog(QWidget *window, VelmarUpdateInfo info)
    : QWidget(window)
    , m_info(std::move(info))
{
    setObjectName(QStringLiteral("UpdateDialog"));
    setFocusPolicy(Qt::StrongFocus);
    // The dialog is in no layout, so it learns of the window's new size through eventFilter().
    window->installEventFilter(this);

    m_panel = new QFrame(this);
    m_panel->setObjectName(QStringLiteral("UpdateDialogPanel"));
    m_panel->setFixedWidth(kWidth + 48);
    auto *column = new QVBoxLayout(m_panel);
    column->setContentsMargins(24, 24, 24, 16);
    column->setSpacing(14);

    m_title = label(QStringLiteral("update_title"), QStringLiteral("headline"), m_panel);
    m_title->setText(QStringLiteral("Versiunea ") + m_info.latestVersionName.value_or(QString())
                     + QStringLiteral(" e disponibilă"));
    column->addWidget(m_title);

    m_forced = label(QStringLiteral("update_forced"), QStringLiteral("body"), m_panel);
    m_forced->setText(QStringLiteral("Această actualizare e necesară pentru a continua."));
    m_forced->setVisible(m_info.force);
    column->addWidget(m_forced);

    m_changelog = label(QStringLiteral("update_changelog"), QStringLiteral("body"), m_panel);
    m_changelog->setTextInteractionFlags(Qt::TextSelectableByMouse);
    const QString changes = m_info.changelog.value_or(QString()).trimmed();
    // The second trim removes blanks that stood inside the bold marks: "** Nou **" becomes " Nou "
    // and then "Nou".
    m_changelog->setText(QString(changes).remove(QStringLiteral("**")).trimmed());
    m_changes = new QScrollArea(m_panel);
    m_changes->setObjectName(QStringLiteral("update_changes"));
    m_changes->setWidgetResizable(true);
    m_changes->setFrameShape(QFrame::NoFrame);
    m_changes->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_changes->viewport()->setAutoFillBackground(false);
    m_changes->setWidget(m_changelog);
    // The scroll area paints the label's background; the panel's shows through instead.
    m_changelog->setAutoFillBackground(false);
    m_changes->setMaximumHeight(kChangesMaxHeight);
    m_changes->setVisible(!changes.isEmpty());
    column->addWidget(m_changes);

    m_progress = new QProgressBar(m_panel);
    m_progress->setObjectName(QStringLiteral("update_progress"));
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(6);
    column->addWidget(m_progress);
    m_line = label(QStringLiteral("update_line"), QStringLiteral("body"), m_panel);
    m_line->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_line);
    // No role: its colour is the theme's error colour (applyTheme).
    m_error = label(QStringLiteral("update_error"), QString(), m_panel);
    column->addWidget(m_error);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    m_later = new QPushButton(QStringLiteral("Mai târziu"), m_panel);
    m_later->setObjectName(QStringLiteral("update_later"));
    m_later->setProperty("variant", QStringLiteral("text"));
    m_later->setCursor(Qt::PointingHandCursor);
    buttons->addWidget(m_later);
    m_update = new QPushButton(m_panel);
    m_update->setObjectName(QStringLiteral("update_now"));
    m_update->setCursor(Qt::PointingHandCursor);
    buttons->addWidget(m_update);
    column->addLayout(buttons);

    connect(m_later, &QPushButton::clicked, this, &UpdateDialog::tryDismiss);
    connect(m_update, &QPushButton::clicked, this, &UpdateDialog::start);
    connect(&Theme::instance(), &Theme::changed, this, &UpdateDialog::applyTheme);
    // The fonts must be set before refresh(), whose call to place() measures the panel's height.
    applyTheme();
    refresh();
}

// Covers deletion without close(), for example together with the window. Connections still work in
// this destructor body, so whoever awaits closed() is resumed; m_closed prevents a second signal.
UpdateDialog::~UpdateDialog()
{
    if (!m_closed) {
        m_closed = true;
        emit closed();
    }
}

void UpdateDialog::applyTheme()
{
    m_forced->setFont(Theme::instance().font(15, QFont::Bold));
    m_error->setStyleSheet(QStringLiteral("color: %1;").arg(themeColor(Theme::Role::Error).name()));
    update();
}

// Brings every state-dependent widget in line with the fields; call it after changing any of them.
// It ends in place() because a changed text can change the panel's height.
void UpdateDialog::refresh()
{
    const bool failed = m_failure.has_value();
    m_later->setVisible(!m_info.force && !m_downloading);
    m_update->setText(failed ? QStringLiteral("Încearcă din nou") : QStringLiteral("Actualizează acum"));
    m_update->setEnabled(!m_downloading);
    if (m_package) {
        // The package is verified; the user installs it and the button closes the dialog.
        m_update->setText(QStringLiteral("Închide"));
        m_later->hide();
    }

    m_progress->setVisible(m_downloading);
    // The range 0 to 0 makes the bar a busy indicator until a positive fraction arrives. After
    // that 0.42 gives 420 of 1000, and anything above 1 stays at 1000.
    if (m_fraction <= 0) {
        m_progress->setRange(0, 0);
    } else {
        m_progress->setRange(0, 1000);
        m_progress->setValue(int(std::lround(std::min(m_fraction, 1.0) * 1000)));
    }
    QString line;
    if (m_package) {
        line = QStringLiteral("Pachetul verificat e în %1. L-am deschis cu instalatorul de pachete "
                              "al sistemului; după instalare, repornește aplicația.")
                   .arg(QDir::toNativeSeparators(*m_package));
    } else if (m_downloading) {
        // Tested before m_status, since run() sets the fraction to 1 without clearing the last
        // status.
        if (m_fraction >= 1) {
            line = QStringLiteral("Se instalează. Aplicația se va redeschide singură.");
        } else if (m_status) {
            line = *m_status;
        } else {
            line = QStringLiteral("Se descarcă… ") + QString::number(std::lround(m_fraction * 100))
                   + QStringLiteral("%");
            // Bytes become whole mebibytes: 52428800 / 1048576 is shown as 50 MB. Without a known
            // size only the percentage appears.
            if (m_info.fileSize)
                line += QStringLiteral(" · ")
                        + QString::number(std::lround(double(*m_info.fileSize) / 1048576.0))
                        + QStringLiteral(" MB");
        }
    }
    m_line->setText(line);
    m_line->setVisible(!line.isEmpty());
    m_error->setText(m_failure.value_or(QString()));
    m_error->setVisible(failed);
    place();
}

void UpdateDialog::place()
{
    if (!parentWidget())
        return;
    setGeometry(parentWidget()->rect());
    const int w = m_panel->width();
    const int h = m_panel->hasHeightForWidth() ? m_panel->heightForWidth(w)
                                               : m_panel->sizeHint().height();
    // Leaves at least 16 pixels above and below. In an 800 by 600 window a panel wanting 700 gets
    // 568 and sits at x = (800 - 468) / 2 = 166, y = 16.
    const QSize size(w, std::min(h, height() - 32));
    m_panel->setGeometry(QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2),
                               size));
}

void UpdateDialog::start()
{
    // Once a package waits, the same button closes the dialog. It calls close() directly, so this
    // works for a required update too, which tryDismiss() would refuse.
    if (m_package) {
        close();
        return;
    }
    if (m_downloading)
        return;
    fireAndForget(run(), "VelmarUpdater");
}

QCoro::Task<> UpdateDialog::run()
{
    // The dialog can be deleted during either co_await, so self must be tested before any member
    // is touched afterwards.
    QPointer<UpdateDialog> self(this);
    m_downloading = true;
    m_fraction = 0;
    m_failure.reset();
    m_status.reset();
    refresh();
    try {
        // Reports arriving after the dialog is gone are dropped.
        auto downloading = VelmarUpdater::download(
            m_info,
            [self](double fraction) {
                if (!self)
                    return;
                self->m_fraction = fraction;
                // The latest report wins: a fraction replaces a status text, and a later status
                // text replaces the percentage.
                self->m_status.reset();
                self->refresh();
            },
            [self](const QString &text) {
                if (!self)
                    return;
                self->m_status = text;
                self->refresh();
            });
        const QString file = co_await std::move(downloading);
        if (!self)
            co_return;
        // Selects the installing text in refresh() while m_downloading still blocks dismissal and
        // a second start.
        m_fraction = 1;
        refresh();
        auto installing = VelmarUpdater::install(file);
        const bool started = co_await std::move(installing);
        // When the installer has started, m_downloading stays true, so the dialog keeps showing
        // the installing state.
        if (!self || started)
            co_return;
        // A package is installed by the system's own installer, with the user's consent; the
        // running program is replaced at its next start.
        m_downloading = false;
        m_package = file;
        refresh();
        QDesktopServices::openUrl(QUrl::fromLocalFile(file));
    } catch (const UpdateFailure &failure) {
        // Clearing m_downloading enables the button again, now labelled as a retry, and start()
        // can launch a new run().
        if (self) {
            m_downloading = false;
            m_fraction = 0;
            m_status.reset();
            m_failure = failure.message();
            refresh();
        }
    } catch (const std::exception &failure) {
        // The technical reason goes to the log only; the user sees the generic text.
        qDebug().noquote() << "[VelmarUpdater] actualizare eșuată:" << failure.what();
        if (self) {
            m_downloading = false;
            m_fraction = 0;
            m_status.reset();
            m_failure = kGeneric;
            refresh();
        }
    }
}

// Shared by the later button, the overlay callback, the Escape and Back keys and a press outside
// the panel, so the refusal holds for all of them.
void UpdateDialog::tryDismiss()
{
    if (m_info.force || m_downloading)
        return;
    close();
}

// m_closed is set before the signal so that neither a nested call nor the destructor emits it
// again. deleteLater() keeps the object alive until the running handler has returned.
void UpdateDialog::close()
{
    if (!m_closed) {
        m_closed = true;
        emit closed();
    }
    hide();
    deleteLater();
}

// Sets the state without run(), so start() and tryDismiss() do nothing while it lasts.
void UpdateDialog::showDownloadingForShots(double fraction)
{
    m_downloading = true;
    m_fraction = fraction;
    m_status.reset();
    m_failure.reset();
    refresh();
}

void UpdateDialog::showFailureForShots(const QString &text)
{
    m_downloading = false;
    m_fraction = 0;
    m_failure = text;
    refresh();
}

void UpdateDialog::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QColor scrim = themeColor(Theme::Role::Scrim);
    scrim.setAlphaF(0.32f);
    p.fillRect(rect(), scrim);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(themeColor(Theme::Role::SurfaceContainerHigh));
    // The panel's rounded background is painted here from its geometry, beneath the child widgets,
    // and so follows place().
    p.drawRoundedRect(QRectF(m_panel->geometry()), 28, 28);
}

void UpdateDialog::mousePressEvent(QMouseEvent *event)
{
    if (!m_panel->geometry().contains(event->position().toPoint()))
        tryDismiss();
}

void UpdateDialog::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Back) {
        tryDismiss();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool UpdateDialog::eventFilter(QObject *watched, QEvent *event)
{
    // Only reacts to the resize; the event is passed on, so the window still handles it.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    return QWidget::eventFilter(watched, event);
}

QCoro::Task<> showUpdateDialog(QWidget *context, VelmarUpdateInfo info)
{
    // No co_await lies between this test and setShowing(true), so a second call on the same thread
    // cannot slip in between.
    if (VelmarUpdater::isShowing() || !context)
        co_return;
    VelmarUpdater::setShowing(true);
    try {
        QPointer<UpdateDialog> dialog = UpdateDialog::open(context, info);
        // Resumes on closed(), whether it comes from close() or from the destructor. The flag is
        // then cleared here, or in the handler above if something throws; otherwise later dialogs
        // would be refused.
        auto closing = qCoro(dialog.data(), &UpdateDialog::closed);
        co_await std::move(closing);
    } catch (...) {
        VelmarUpdater::setShowing(false);
        throw;
    }
    VelmarUpdater::setShowing(false);
}

namespace {

// Takes its arguments by value because checkUpdatesManual() does not wait for it, and its own
// locals are gone by then.
QCoro::Task<> offer(QPointer<QWidget> context, std::optional<VelmarUpdateInfo> info)
{
    // Only while the screen that asked is still shown.
    if (!info || !context || !context->isVisible())
        co_return;
    auto showing = showUpdateDialog(context, std::move(*info));
    co_await std::move(showing);
}

} // namespace

QCoro::Task<> checkUpdatesOnStart(QWidget *context)
{
    // The screen can be destroyed during the check; offer() then sees a null pointer and shows
    // nothing.
    QPointer<QWidget> guard(context);
    auto checking = VelmarUpdater::checkOnStart();
    auto info = co_await std::move(checking);
    auto offered = offer(guard, std::move(info));
    co_await std::move(offered);
}

QCoro::Task<> checkUpdatesOnResume(QWidget *context)
{
    QPointer<QWidget> guard(context);
    auto checking = VelmarUpdater::checkOnResume();
    auto info = co_await std::move(checking);
    auto offered = offer(guard, std::move(info));
    co_await std::move(offered);
}

QCoro::Task<bool> checkUpdatesManual(QWidget *context)
{
    QPointer<QWidget> guard(context);
    auto checking = VelmarUpdater::checkManual();
    auto info = co_await std::move(checking);
    // False covers both a check that yields no update and a screen that vanished meanwhile.
    if (!info || !guard)
        co_return false;
    // Answers once the dialog is up; the dialog lives on by itself.
    fireAndForget(offer(guard, std::move(info)), "VelmarUpdater");
    co_return true;
}

} // namespace lumora
