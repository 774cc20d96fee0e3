// The document reader on a 300-page document. Goals: opening a page painted under 100 ms
// (contents and the page's block asked of a loopback service); the next page painted from
// the cache under 50 ms. In-process figures, each the median of several rounds in a warm
// process; the first round (a cold process's first opening) is printed on its own.
#include "fake_service.h"
#include "platform/async.h"
#include "platform/localization.h"
#include "platform/platform.h"
#include "screens/doc_reader_screen.h"
#include "services/auth_service.h"
#include "services/docs_api.h"
#include "test_env.h"
#include "theme/theme.h"
#include "widgets/icons.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QTest>
#include <QTextBrowser>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace lumora;
using test::FakeService;
using test::RecordedRequest;
using test::ScriptedAnswer;

namespace {

constexpr int kPages = 300;
constexpr int kRounds = 9;

// About what the service extracts from a text page: 40 lines of 12 words.
QString pageText(int page)
{
    static const char *kWords[] = {"grace", "faith", "covenant", "law", "spirit", "kingdom",
                                   "promise", "people", "light", "truth", "mercy", "servant"};
    QString text;
    for (int line = 0; line < 40; ++line) {
        for (int w = 0; w < 12; ++w)
            text += QLatin1String(kWords[(page * 7 + line * 5 + w * 3) % 12]) + QLatin1Char(' ');
        text += (line % 8 == 7) ? QStringLiteral("\n\n") : QStringLiteral("\n");
    }
    return text;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double msSince(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    FakeService service;
    service.setHandler([](const RecordedRequest &r) {
        if (r.path.endsWith("auth.php"))
            return ScriptedAnswer::json({{"ok", true}, {"token", "t"}, {"refresh_token", "r"}, {"expires_in", 3600},
                                         {"user", QJsonObject{{"id", 1}, {"email", "a@b.c"}}}});
        const QJsonObject doc{{"uid", r.queryValue("uid")}, {"title", "Book"}, {"kind", "pdf"}, {"bytes", 900000},
                              {"pages", kPages}, {"status", "ok"}, {"created", "2026-12-01T10:00:00Z"}};
        if (!r.queryValue("from").isEmpty()) {
            QJsonArray pages;
            for (int p = r.queryValue("from").toInt(); p <= std::min(kPages, r.queryValue("to").toInt()); ++p)
                pages.append(QJsonObject{{"page", p}, {"heading", QJsonValue()}, {"text", pageText(p)}});
            return ScriptedAnswer::json({{"ok", true}, {"pages", pages}});
        }
        QJsonArray toc;
        for (int p = 1; p <= kPages; ++p)
            toc.append(QJsonObject{{"page", p}, {"heading", QJsonValue()}});
        return ScriptedAnswer::json({{"ok", true}, {"doc", doc}, {"toc", toc}});
    });
    test::TestEnv env(service.origin());
    Localization::instance().load();
    Icons::load();
    lumora::waitFor(AuthService::instance().login("a@b.c", "password", "lumora"));

    QWidget window;
    window.resize(480, 800);
    window.show();
    std::vector<double> open;
    std::vector<double> next;
    double first = 0;
    for (int round = 0; round < kRounds; ++round) {
        // A page of a block not read before: contents and ten pages come over the loopback.
        const int page = 11 + round * 20;
        QElapsedTimer t;
        t.start();
        auto *reader = new DocReaderScreen(QStringLiteral("book%1").arg(round), page, QString(), &window);
        reader->resize(window.size());
        reader->show();
        while (!reader->pageShown())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        reader->repaint();
        const double opened = msSince(t);
        if (round == 0)
            first = opened;
        else
            open.push_back(opened);
        if (reader->textView()->toPlainText().size() < 1000) {
            std::fprintf(stderr, "the page did not arrive\n");
            return 1;
        }
        // The next page, from the cache.
        t.restart();
        reader->_goTo(page + 1);
        while (!reader->pageShown() || reader->page() != page + 1)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        reader->repaint();
        next.push_back(msSince(t));
        reader->deleteLater();
        QCoreApplication::processEvents();
    }
    std::printf("doc reader, first opening in this process: %.1f ms\n", first);
    std::printf("doc reader, page opened and painted (median of %zu): %.1f ms (goal < 100 ms)\n", open.size(),
                median(open));
    std::printf("doc reader, next page from cache painted (median of %zu): %.1f ms (goal < 50 ms)\n",
                next.size(), median(next));
    return 0;
}
