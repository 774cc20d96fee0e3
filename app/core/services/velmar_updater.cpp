/*
 * Finds out whether a newer program version is offered, downloads its installer and starts it. The
 * three check variants differ in when they ask, but share `check`, which turns its failures into
 * "no update". `download` collects the data in a partial file, resumes it after interruptions, and
 * renames it only when complete, before comparing the digest. `install` then takes the resulting
 * path and ends the program. The time of the last check, the showing flag and the test
 * replacements live in one shared state that a platform reset clears.
 */
#include "velmar_updater.h"

#include "platform/http_client.h"
#include "platform/platform.h"
#include "platform/response_rules.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTimer>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonValue>
#include <QProcess>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <memory>

namespace lumora {

namespace {

using namespace std::chrono_literals;

constexpr auto kCheckTimeout = 8s;
constexpr auto kHeadTimeout = 25s;
// A body silent this long counts as an interruption.
constexpr auto kIdleTimeout = 30s;
// Failures in a row without a new byte on disk that are still followed by another attempt; the
// seventh ends the download.
constexpr int kMaxFailures = 6;
constexpr auto kResumeInterval = std::chrono::seconds(3600);

const QString kFolderName = QStringLiteral("velmar_update");
const QString kPartSuffix = QStringLiteral(".part");

// An empty `wait` or `clock` means the real timer or system time, and an empty `folder` means the
// one under the temporary path.
struct State
{
    std::optional<QDateTime> lastCheck;
    bool showing = false;
    VelmarUpdater::Wait wait;
    VelmarUpdater::Clock clock;
    QString folder;
};

State &state()
{
    static State s;
    static const bool hooked = [] {
        Platform::addResetHook([] { s = State(); });
        return true;
    }();
    Q_UNUSED(hooked);
    return s;
}

QDateTime now()
{
    return state().clock ? state().clock() : QDateTime::currentDateTimeUtc();
}

QCoro::Task<> pause(std::chrono::milliseconds duration)
{
    if (state().wait) {
        auto waited = state().wait(duration);
        co_await std::move(waited);
    } else {
        co_await QCoro::sleepFor(duration);
    }
}

void checkFailed(const QString &why)
{
    qDebug().noquote() << QStringLiteral("[VelmarUpdater] verificare eșuată: ") + why;
}

// A missing key and a JSON null both give nullopt. Another type throws, which `check` catches, so
// a malformed answer counts as no update.
std::optional<QString> optionalText(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        throw std::runtime_error(QStringLiteral("\"%1\" nu e text").arg(key).toStdString());
    return value.toString();
}

// Deletes every file of `folder` but `keep`; failures are ignored.
void removeFilesExcept(const QString &folder, const std::function<bool(const QString &)> &keep)
{
    // The list is complete before the first removal, so deleting does not disturb the loop.
    // Subfolders are left alone. `keep` receives absolute paths, so a caller comparing whole paths
    // must build its own the same way.
    const QDir dir(folder);
    for (const QFileInfo &entry : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (!keep(entry.absoluteFilePath()))
            QFile::remove(entry.absoluteFilePath());
    }
}

qint64 sizeOf(const QString &file)
{
    // A new QFileInfo on each call reads the present size, not one cached before the last write. A
    // missing file counts as 0 bytes, which makes a download start from the beginning.
    QFileInfo info(file);
    return info.exists() ? info.size() : 0;
}

} // namespace

// The UTF-8 bytes are made from the member, because the parameter has already been moved from;
// `m_message` must therefore be declared before `m_what`.
UpdateFailure::UpdateFailure(QString message)
    : m_message(std::move(message))
    , m_what(m_message.toUtf8())
{}

VelmarUpdateInfo VelmarUpdateInfo::fromJson(const QJsonObject &object)
{
    VelmarUpdateInfo info;
    const QJsonValue url = object.value(QStringLiteral("download_url"));
    // Only a JSON true counts: the number 1 or the text "true" leaves the update unavailable. The
    // other fields are not read in that case, so their types do not matter.
    if (object.value(QStringLiteral("ok")) != QJsonValue(true)
        || object.value(QStringLiteral("update_available")) != QJsonValue(true) || url.isUndefined()
        || url.isNull())
        return info;
    info.available = true;
    info.force = object.value(QStringLiteral("is_force")) == QJsonValue(true);
    info.latestVersionName = optionalText(object, QStringLiteral("latest_version_name"));
    info.changelog = optionalText(object, QStringLiteral("changelog"));
    // Undefined and null were ruled out above and other types throw here, so an available update
    // always has a `downloadUrl`; `check` relies on this when it dereferences it.
    info.downloadUrl = optionalText(object, QStringLiteral("download_url"));
    info.sha256 = optionalText(object, QStringLiteral("sha256"));
    const QJsonValue size = object.value(QStringLiteral("file_size"));
    if (size.isDouble())
        info.fileSize = static_cast<qint64>(std::trunc(size.toDouble()));
    else if (!size.isUndefined() && !size.isNull())
        throw std::runtime_error("\"file_size\" nu e număr");
    return info;
}

// Turns a version into one comparable number: "1.4.12+87" loses its build part and gives 10000 +
// 400 + 12 = 10412, and "2.1" is filled up to 20100. A piece that is not a number counts as 0, and
// pieces after the third are ignored. The order holds only while the second and third numbers stay
// below 100.
int VelmarUpdater::codeFrom(const QString &version)
{
    QStringList pieces = version.section(QLatin1Char('+'), 0, 0).split(QLatin1Char('.'));
    while (pieces.size() < 3)
        pieces.append(QStringLiteral("0"));
    int code = 0;
    const int scale[] = {10000, 100, 1};
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        const int n = pieces[i].toInt(&ok);
        code += (ok ? n : 0) * scale[i];
    }
    return code;
}

QCoro::Task<VelmarUpdateInfo> VelmarUpdater::check()
{
    const int code = codeFrom(QCoreApplication::applicationVersion());
    // A version without a usable number gives 0, and then no request is made.
    if (code < 1)
        co_return VelmarUpdateInfo();
    const QUrl url = HttpClient::originUrl(QStringLiteral("check-update.php"),
                                           {{QStringLiteral("app"), QStringLiteral("lumora")},
                                            {QStringLiteral("current"), QString::number(code)},
                                            {QStringLiteral("platform"), Platform::systemName()}});
    try {
        HttpClient http;
        auto request = http.get(url, {}, kCheckTimeout);
        auto judged = ResponseRules::updater(std::move(request));
        const std::optional<QJsonObject> answer = co_await std::move(judged);
        if (!answer)
            co_return VelmarUpdateInfo();
        VelmarUpdateInfo info = VelmarUpdateInfo::fromJson(*answer);
        // A plain-http installer would be code run unchecked.
        if (info.available) {
            // An offer with an unacceptable address is dropped here, before the user sees it;
            // `download` tests the address again for itself.
            if (const auto problem = urlProblem(QUrl(*info.downloadUrl))) {
                checkFailed(*problem);
                co_return VelmarUpdateInfo();
            }
        }
        co_return info;
    } catch (const std::exception &failure) {
        checkFailed(QString::fromUtf8(failure.what()));
    } catch (...) {
        checkFailed(QStringLiteral("eroare necunoscută"));
    }
    co_return VelmarUpdateInfo();
}

QCoro::Task<std::optional<VelmarUpdateInfo>> VelmarUpdater::checkOnStart()
{
    // Removes finished installers from earlier runs but leaves partial downloads to be resumed.
    cleanup();
    // Stamped before the request, so a resume while the answer is still pending does not ask
    // again. A failed check counts as well.
    state().lastCheck = now();
    auto checked = check();
    VelmarUpdateInfo info = co_await std::move(checked);
    if (!info.available)
        co_return std::nullopt;
    co_return info;
}

QCoro::Task<std::optional<VelmarUpdateInfo>> VelmarUpdater::checkOnResume()
{
    State &s = state();
    if (s.showing)
        co_return std::nullopt;
    const QDateTime at = now();
    // After a check at 10:00:00, a resume at 10:59:59 asks nothing and one at 11:00:00 asks again.
    // Without an earlier check it asks at once.
    if (s.lastCheck && s.lastCheck->secsTo(at) < kResumeInterval.count())
        co_return std::nullopt;
    s.lastCheck = at;
    auto checked = check();
    VelmarUpdateInfo info = co_await std::move(checked);
    if (!info.available)
        co_return std::nullopt;
    co_return info;
}

QCoro::Task<std::optional<VelmarUpdateInfo>> VelmarUpdater::checkManual()
{
    // Neither the hour nor the showing flag holds back a manual check, but it restarts the hour
    // for `checkOnResume`.
    state().lastCheck = now();
    auto checked = check();
    VelmarUpdateInfo info = co_await std::move(checked);
    if (!info.available)
        co_return std::nullopt;
    co_return info;
}

std::optional<QDateTime> VelmarUpdater::lastCheck()
{
    return state().lastCheck;
}

bool VelmarUpdater::isShowing()
{
    return state().showing;
}

void VelmarUpdater::setShowing(bool showing)
{
    state().showing = showing;
}

// Returns the path of the finished file. Interruptions are retried inside the loop; what cannot be
// cured by retrying is thrown. The partial file outlives the error for too many interruptions, so
// a later call with the same file name carries on from it.
QCoro::Task<QString> VelmarUpdater::download(VelmarUpdateInfo info, Progress onProgress,
                                             Status onStatus)
{
    const QUrl url(info.downloadUrl.value_or(QString()));
    if (const auto problem = urlProblem(url))
        throw std::runtime_error(problem->toStdString());
    const QString folder = updateFolder();
    const QString target = targetFor(url);
    const QString part = target + kPartSuffix;
    // -1 stands for an unknown size, also when the answer gives 0 or less; the size comparisons
    // below are then skipped.
    const qint64 expected = info.fileSize && *info.fileSize > 0 ? *info.fileSize : -1;

    // Another version's partial download is of no use any more.
    removeFilesExcept(folder, [&part](const QString &file) { return file == part; });

    int failures = 0;
    for (;;) {
        // The size on disk is the only record of progress, so an attempt resumes correctly even
        // after a restart of the program. A file longer than expected cannot be a beginning of
        // this download and is dropped; one of exactly the expected size needs no request.
        qint64 have = sizeOf(part);
        if (expected >= 0 && have > expected) {
            QFile::remove(part);
            have = 0;
        }
        if (expected >= 0 && have == expected)
            break;

        QString failure;
        {
            HttpClient http;
            QFile file(part);
            qint64 total = 0;
            qint64 inFile = 0;
            bool opened = false;
            StreamedGet stream;
            stream.from = have;
            stream.headTimeout = kHeadTimeout;
            stream.idleTimeout = kIdleTimeout;
            // The callbacks refer to locals of this coroutine, which stay alive while the request
            // is awaited. For other statuses the file is not opened, so an error page cannot
            // overwrite the partial data.
            stream.onHead = [&](int status, qint64 length) {
                if (status != 200 && status != 206)
                    return;
                // 206 carries the part asked for and is appended. 200 means the server sends the
                // whole file despite the requested start, so the old bytes are truncated;
                // appending would double them.
                const bool append = status == 206 && have > 0;
                opened = file.open(append ? QIODevice::Append : QIODevice::WriteOnly | QIODevice::Truncate);
                inFile = append ? have : 0;
                const qint64 announced = std::max<qint64>(length, 0);
                // The length of a partial answer covers only the rest: 400 bytes on disk and 600
                // announced make a total of 1000, and progress goes on from 0.4.
                if (append)
                    total = have + announced;
                else
                    total = length > 0 ? length : std::max<qint64>(expected, 0);
            };
            stream.onData = [&](const QByteArray &chunk) {
                // False reports a chunk that was not written in full, for instance on a full disk,
                // or that came without an open file.
                if (!opened || file.write(chunk) != chunk.size())
                    return false;
                inFile += chunk.size();
                if (total >= 1 && onProgress)
                    onProgress(double(inFile) / double(total));
                return true;
            };
            try {
                auto request = http.getStreamed(url, std::move(stream));
                const HttpResponse response = co_await std::move(request);
                // Closed before the size is read below, since bytes still in the buffer would not
                // be counted.
                if (file.isOpen()) {
                    file.flush();
                    file.close();
                }
                // 416 says that the requested start lies outside the server's file. The partial
                // file is useless then, and the next attempt begins at 0.
                if (response.status == 416) {
                    QFile::remove(part);
                    failure = QStringLiteral("416");
                } else if (response.status != 200 && response.status != 206) {
                    // An error status is thrown to the caller at once and not retried as an
                    // interruption.
                    throw UpdateFailure(QStringLiteral("Serverul a răspuns %1. Încearcă mai târziu.")
                                            .arg(response.status));
                } else if (!opened) {
                    throw std::runtime_error("the partial file cannot be written");
                } else if (expected < 0) {
                    // With no expected size there is nothing to compare, so a response that ended
                    // normally counts as complete.
                    break;
                } else if (sizeOf(part) < expected) {
                    failure = QStringLiteral("fișier incomplet");
                } else {
                    break;
                }
            } catch (const HttpFailure &interrupted) {
                if (file.isOpen())
                    file.close();
                // Closing keeps what has arrived, and the next attempt continues after it.
                failure = interrupted.detail().isEmpty() ? QString::fromUtf8(interrupted.what())
                                                         : interrupted.detail();
            }
        }

        const qint64 inFile = sizeOf(part);
        // Any gain starts the count anew: growing from 1000 to 5000 bytes gives 1, and staying at
        // 5000 next time gives 2. A slow but advancing download can thus be interrupted any number
        // of times.
        failures = inFile > have ? 1 : failures + 1;
        if (failures > kMaxFailures)
            throw UpdateFailure(QStringLiteral(
                "Conexiunea s-a întrerupt de mai multe ori. Verifică internetul și apasă „Încearcă "
                "din nou” — descărcarea continuă de unde a rămas."));
        qDebug().noquote() << QStringLiteral("[VelmarUpdater] descărcare întreruptă (%1) — reiau de la %2")
                                  .arg(failure)
                                  .arg(inFile);
        if (onStatus)
            onStatus(QStringLiteral("Conexiunea s-a întrerupt — reiau de unde a rămas…"));
        // The wait grows with failures in a row: 2, 4, 6, 8, 10 and again 10 seconds.
        auto waited = pause(std::min<std::chrono::milliseconds>(std::chrono::seconds(2 * failures), 10s));
        co_await std::move(waited);
    }

    // QFile::rename does not overwrite, so an existing target has to go first.
    if (QFileInfo::exists(target))
        QFile::remove(target);
    if (!QFile::rename(part, target))
        throw std::runtime_error("the download cannot be renamed");

    // 64 is the length of a SHA-256 digest in hex. `sha256Of` gives lower case, so the announced
    // digest is lowered before comparing. A file that cannot be read counts as a mismatch, and a
    // mismatched file is deleted so that it is not left for installing.
    if (info.sha256 && info.sha256->size() == 64) {
        auto hashing = sha256Of(target);
        const std::optional<QString> digest = co_await std::move(hashing);
        if (!digest || *digest != info.sha256->toLower()) {
            QFile::remove(target);
            throw UpdateFailure(
                QStringLiteral("Fișierul descărcat nu corespunde (amprentă diferită). Încearcă din nou."));
        }
    }
    co_return target;
}

void VelmarUpdater::cleanup()
{
    removeFilesExcept(updateFolder(),
                      [](const QString &file) { return file.endsWith(kPartSuffix); });
}

bool VelmarUpdater::isWindowsInstaller(const QString &file)
{
    return file.endsWith(QStringLiteral(".exe"), Qt::CaseInsensitive);
}

QStringList VelmarUpdater::installerArguments()
{
    return {QStringLiteral("/SILENT"), QStringLiteral("/SUPPRESSMSGBOXES"),
            QStringLiteral("/NORESTART"), QStringLiteral("/CLOSEAPPLICATIONS")};
}

// Returns false without starting anything when the file is not an .exe, leaving the next step to
// the caller. The detached process lives on after this program ends.
QCoro::Task<bool> VelmarUpdater::install(QString file)
{
    if (!isWindowsInstaller(file))
        co_return false;
    if (!QProcess::startDetached(file, installerArguments()))
        throw std::runtime_error("the installer did not start");
    auto waited = pause(600ms);
    co_await std::move(waited);
    // The installer replaces the program's files, so the program makes way.
    QCoreApplication::exit(0);
    // `exit` only tells the event loop to stop, so the coroutine still returns its result.
    co_return true;
}

QCoro::Task<std::optional<QString>> VelmarUpdater::sha256Of(QString file)
{
    // Hashing a large file would block the interface, so it runs on a pool thread with its own
    // copy of the path. The device is read through to its end without loading the file whole;
    // failing to open or read gives nullopt.
    auto hashing = QtConcurrent::run([file]() -> std::optional<QString> {
        QFile in(file);
        if (!in.open(QIODevice::ReadOnly))
            return std::nullopt;
        QCryptographicHash hash(QCryptographicHash::Sha256);
        if (!hash.addData(&in))
            return std::nullopt;
        return QString::fromLatin1(hash.result().toHex());
    });
    co_return co_await std::move(hashing);
}

std::optional<QString> VelmarUpdater::urlProblem(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return QStringLiteral("adresa de descărcare lipsește sau nu e validă");
    // The host is tested first, so the platform's origin rule sees only valid addresses that have
    // one.
    if (const auto problem = Platform::originProblem(url))
        return QStringLiteral("adresa de descărcare refuzată: ") + *problem;
    return std::nullopt;
}

QString VelmarUpdater::updateFolder()
{
    const QString folder = state().folder.isEmpty()
                               ? QDir(QDir::tempPath()).filePath(kFolderName)
                               : state().folder;
    // Creates the folder on each call if needed. A failure is not reported here; it shows when the
    // partial file cannot be opened.
    QDir().mkpath(folder);
    return folder;
}

QString VelmarUpdater::targetFor(const QUrl &url)
{
    // Only the path is used, so "/files/setup.exe?x=1" gives "setup.exe", while a path ending in a
    // slash gives the fallback name. The partial file is named after the result, so resuming
    // depends on the same name coming out again.
    QString name = url.path().section(QLatin1Char('/'), -1);
    // Never a name that leaves the folder or hides in it.
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')) || name.contains(QLatin1Char('\\')))
        name = QStringLiteral("lumora-update");
    return QDir(updateFolder()).filePath(name);
}

void VelmarUpdater::setWaitForTests(Wait wait)
{
    state().wait = std::move(wait);
}

void VelmarUpdater::setClockForTests(Clock clock)
{
    state().clock = std::move(clock);
}

void VelmarUpdater::setFolderForTests(QString folder)
{
    state().folder = std::move(folder);
}

} // namespace lumora
