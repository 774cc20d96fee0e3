/*
 * Checks the two marks shown beside search results: the dot coloured by relevance and the button
 * that marks a verse as an answer to the question. The button asks the service for the stored mark
 * once it is drawn, stays disabled until the answer comes, and posts a change when clicked. Marks
 * already known are shared between buttons for the same question and verse, so many tests count
 * GET requests to tell a fresh question from a remembered one. A service, an environment and a
 * shown window are built anew for each test.
 */
#include "components/mark_answer_button.h"
#include "components/relevance_dot.h"
#include "fake_service.h"
#include "platform/async.h"
#include "platform/localization.h"
#include "services/feedback_api.h"
#include "test_env.h"
#include "theme/theme.h"
#include "widgets/snackbar.h"

#include <QTest>
#include <QVBoxLayout>

using namespace lumora;
using test::FakeService;
using test::ScriptedAnswer;

namespace {

const QString kFeedback = QStringLiteral("/Lumora/api/feedback.php");

RefTarget john316()
{
    return RefTarget::verse(QStringLiteral("JHN"), 3, 16, QStringLiteral("Ioan 3:16"));
}

} // namespace

// Lets the data table store a Relevance in a QVariant, which addColumn() and QFETCH need.
Q_DECLARE_METATYPE(Relevance)

class TestSearchMarks : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeService> m_service;
    std::unique_ptr<test::TestEnv> m_env;
    std::unique_ptr<QWidget> m_window;

    // The third argument is the verse the user came from; it is sent as "from" in the posted form.
    // The window's layout takes the button as a child, so destroying the window destroys it.
    MarkAnswerButton *addButton(const QString &query, const RefTarget &target)
    {
        auto *button = new MarkAnswerButton(query, target, RefTarget::verse("JHN", 3, 15));
        m_window->layout()->addWidget(button);
        return button;
    }

    // Counts GETs on any path. Posted marks are left out, so a click doesn't change the number.
    int gets() const
    {
        int n = 0;
        for (const auto &r : m_service->requests())
            n += r.method == QLatin1String("GET") ? 1 : 0;
        return n;
    }

private slots:
    void init()
    {
        m_service = std::make_unique<FakeService>();
        m_env = std::make_unique<test::TestEnv>(m_service->origin());
        Localization::instance().load();
        // Theme is shared by the whole process, so a dark setting left by an earlier test is
        // undone here.
        Theme::instance().setDark(false);
        m_service->onJson("POST", kFeedback, {{"ok", true}});
        m_window = std::make_unique<QWidget>();
        m_window->resize(400, 300);
        new QVBoxLayout(m_window.get());
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }
    void cleanup()
    {
        // The window goes first, so the buttons in it are destroyed while the environment and the
        // service still exist.
        m_window.reset();
        m_env->restart();
        m_env.reset();
        m_service.reset();
    }

    void dotColours_data()
    {
        QTest::addColumn<Relevance>("level");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("close, light") << Relevance::aproape << false << QColor(0x2E, 0x7D, 0x32);
        QTest::newRow("close, dark") << Relevance::aproape << true << QColor(0x81, 0xC7, 0x84);
        QTest::newRow("near, light") << Relevance::peLanga << false << QColor(0xB7, 0x79, 0x1F);
        QTest::newRow("near, dark") << Relevance::peLanga << true << QColor(0xFF, 0xD5, 0x4F);
        QTest::newRow("far, light") << Relevance::departe << false
                                    << Theme::color(Theme::Role::Outline, false);
        QTest::newRow("far, dark") << Relevance::departe << true
                                   << Theme::color(Theme::Role::Outline, true);
        // An unknown level has no colour of its own and must be fully transparent.
        QTest::newRow("unknown") << Relevance::necunoscut << false << QColor(Qt::transparent);
    }

    void dotColours()
    {
        QFETCH(Relevance, level);
        QFETCH(bool, dark);
        QFETCH(QColor, colour);
        Theme::instance().setDark(dark);
        // Compares rgba() values because QColor's own comparison also looks at the colour model.
        QCOMPARE(RelevanceDot::color(m_window.get(), level).rgba(), colour.rgba());
        // Not reached when the comparison above fails; init() sets the light theme again for that
        // case.
        Theme::instance().setDark(false);
    }

    void dotTakesNoSpaceWhenUnknown()
    {
        auto *dot = new RelevanceDot(Relevance::necunoscut, 12);
        m_window->layout()->addWidget(dot);
        // Hidden although its parent is shown and a layout holds it: an unknown level hides the
        // dot itself.
        QVERIFY(!dot->isVisibleTo(m_window.get()));
        dot->setRelevance(Relevance::peLanga);
        QVERIFY(dot->isVisibleTo(m_window.get()));
        QCOMPARE(dot->size(), QSize(12, 12));
        QCOMPARE(dot->accessibleName(), loc(QStringLiteral("rel_pe_langa")));
    }

    void buttonHiddenWithoutQuestionOrVerse_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("wholeChapter");
        // The target is chapter 3 without a verse, so there is nothing to mark even though the
        // question is valid.
        QTest::newRow("blank question") << "  " << false;
        QTest::newRow("whole chapter") << "har" << true;
    }

    void buttonHiddenWithoutQuestionOrVerse()
    {
        QFETCH(QString, query);
        QFETCH(bool, wholeChapter);
        auto *button = addButton(query, wholeChapter ? RefTarget("JHN", 3) : john316());
        // A child added to a shown window appears after the next turn of the event loop.
        QTest::qWait(50);
        QVERIFY(!button->isVisibleTo(m_window.get()));
        // Hidden buttons must not ask for a mark either.
        QCOMPARE(m_service->count(kFeedback), 0);
    }

    void asksThenTogglesAndTells()
    {
        m_service->on("GET", kFeedback, ScriptedAnswer::json({{"marked", true}}));
        auto *button = addButton(QStringLiteral("Har"), john316());
        // Disabled until the stored mark is known, so a click can't toggle a state nobody has seen
        // yet.
        QVERIFY(!button->isEnabled());
        QTRY_VERIFY(button->isVisibleTo(m_window.get()));
        QTRY_VERIFY(button->isEnabled());
        QVERIFY(button->isChecked());
        QCOMPARE(button->toolTip(), loc(QStringLiteral("answer_marked")));

        QTest::mouseClick(button, Qt::LeftButton);
        // On screen at once, before the service has heard of it.
        QVERIFY(!button->isChecked());
        QCOMPARE(button->mark(), std::optional<bool>(false));
        // The message appears after the service has accepted the change, hence the wait.
        QTRY_VERIFY(Snackbar::current(m_window.get()) != nullptr);
        QCOMPARE(Snackbar::current(m_window.get())->text(), loc(QStringLiteral("unmarked_answer")));

        // The latest request is the post from the click. Its fields are an ordered list, so the
        // checks by position also fix the order in which they are sent.
        const auto posts = m_service->requests().last().form();
        QCOMPARE(posts.at(2), (std::pair<QString, QString>("signal", "unmark")));
        QCOMPARE(posts.last(), (std::pair<QString, QString>("from", "JHN.3:15")));

        // A second button for the same question and verse takes the known mark without asking.
        auto *again = addButton(QStringLiteral("har "), john316());
        QVERIFY(again->isEnabled());
        QVERIFY(!again->isChecked());
        // "Har" and "har " count as the same question, so the second button adds no GET.
        QCOMPARE(gets(), 1);
    }

    void asksOnlyOnceDrawn()
    {
        m_service->on("GET", kFeedback, ScriptedAnswer::json({{"marked", true}}));
        // Below the bottom of a scrolled list: created, but not drawn yet.
        auto *button = new MarkAnswerButton(QStringLiteral("har"), john316(), std::nullopt, m_window.get());
        // The window is 300 high, so y = 1000 is out of view. The button is a plain child of the
        // window because the layout would have placed it in sight.
        button->move(0, 1000);
        button->show();
        QTest::qWait(100);
        QCOMPARE(gets(), 0);
        QVERIFY(!button->isEnabled());

        // Coming into view causes the first paint, and that sends the question.
        button->move(0, 0);
        QTRY_VERIFY(button->isEnabled());
        QVERIFY(button->isChecked());
        QCOMPARE(gets(), 1);
        // Drawn again: the known mark is not asked again.
        button->repaint();
        QTest::qWait(50);
        QCOMPARE(gets(), 1);
    }

    void unreadableAnswerIsAskedAgain()
    {
        // Status 200 with a body that can't be read: the button becomes usable and unmarked, but
        // that isn't stored as a known mark. The second button therefore asks again, which makes
        // two GETs.
        m_service->on("GET", kFeedback, ScriptedAnswer{200, "not json", "text/plain", 0});
        auto *first = addButton(QStringLiteral("har"), john316());
        QTRY_VERIFY(first->isEnabled());
        QVERIFY(!first->isChecked());
        auto *second = addButton(QStringLiteral("har"), john316());
        QTRY_VERIFY(second->isEnabled());
        QCOMPARE(gets(), 2);
    }

    void newTargetDropsTheOldAnswer()
    {
        m_service->setHandler([](const test::RecordedRequest &r) {
            if (r.method == QLatin1String("POST"))
                return ScriptedAnswer::json({{"ok", true}});
            // The first verse answers late and marked; the second at once and not marked.
            if (r.queryValue("ref") == QLatin1String("JHN.3:16"))
                return ScriptedAnswer{200, "{\"marked\":true}", "application/json", 300};
            return ScriptedAnswer::json({{"marked", false}});
        });
        auto *button = addButton(QStringLiteral("har"), john316());
        // Changed before any answer can have come for verse 16.
        button->setTarget(RefTarget::verse("JHN", 3, 17));
        QTRY_VERIFY(button->isEnabled());
        // Longer than the 300 ms delay, so a marked answer for verse 16 would have arrived by now.
        // It must not tick a button that stands for verse 17.
        QTest::qWait(500);
        QVERIFY(!button->isChecked());
    }
};

QTEST_MAIN(TestSearchMarks)
#include "tst_search_marks.moc"
