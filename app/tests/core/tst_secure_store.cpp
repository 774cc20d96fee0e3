/*
 * Checks how SecureStore works with a keychain that can fail. ScriptedKeychain plays the system
 * keychain: the cases set how many calls are to fail and look straight into its entries. The
 * keychain outlives the store, so start(), which configures the platform and resets the store,
 * acts as the next run of the application over the same saved values.
 */
#include "platform/async.h"
#include "platform/platform.h"
#include "platform/secure_store.h"

#include <QCoro/QCoroTask>

#include <QHash>
#include <QTemporaryDir>
#include <QTest>

using namespace lumora;

namespace {

// A keychain that keeps its entries across "restarts" and fails the operations it is told to.
class ScriptedKeychain : public Keychain
{
public:
    QHash<QString, QString> entries;
    // Each counter says how many of the coming calls of its kind will fail. A failing call uses up
    // one, so the calls after that work again.
    int failReads = 0;
    int failWrites = 0;
    int failRemoves = 0;
    // Counts every removal asked for, the failed ones included, which makes the store's retries
    // visible.
    int removeCalls = 0;

    QCoro::Task<Answer> read(QString key) override
    {
        // Checked before the lookup, so a locked keychain answers failed and not notFound, even
        // for a key it does not hold.
        if (failReads > 0) {
            --failReads;
            co_return Answer{Outcome::failed, {}, QStringLiteral("locked")};
        }
        if (!entries.contains(key))
            co_return Answer{Outcome::notFound, {}, {}};
        co_return Answer{Outcome::done, entries.value(key), {}};
    }

    QCoro::Task<Answer> write(QString key, QString value) override
    {
        if (failWrites > 0) {
            --failWrites;
            co_return Answer{Outcome::failed, {}, QStringLiteral("locked")};
        }
        entries.insert(key, value);
        co_return Answer{Outcome::done, {}, {}};
    }

    QCoro::Task<Answer> remove(QString key) override
    {
        ++removeCalls;
        if (failRemoves > 0) {
            --failRemoves;
            co_return Answer{Outcome::failed, {}, QStringLiteral("locked")};
        }
        // Removing a key that is not there is answered with notFound, which sets it apart from a
        // real failure.
        if (!entries.remove(key))
            co_return Answer{Outcome::notFound, {}, {}};
        co_return Answer{Outcome::done, {}, {}};
    }
};

} // namespace

class TestSecureStore : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_chain = std::make_shared<ScriptedKeychain>();
        start();
    }

    void cleanup()
    {
        // Goes back to the memory backend without a keychain before the reset, so that the next
        // store does not start on this case's keychain.
        Platform::configure({m_dir.path(), QUrl(), SecureBackend::Memory});
        SecureStore::reset();
    }

    void valuesGoToTheKeychain()
    {
        // write() returns true only when the value reached the keychain; kept in memory alone, it
        // gives false, as later cases show.
        QVERIFY(lumora::waitFor(store().write("token", "t1")));
        QCOMPARE(m_chain->entries.value("token"), "t1");
        start(); // the next run
        QCOMPARE(lumora::waitFor(store().read("token")), std::optional<QString>("t1"));
    }

    // After any keychain error the store goes on in memory, but forgetting a value must still
    // reach the keychain, or the next start would sign the user back in.
    void removalReachesTheKeychainAfterAnError_data()
    {
        QTest::addColumn<bool>("failedRead");
        QTest::addColumn<bool>("failedWrite");
        QTest::addColumn<int>("failedRemoves");
        QTest::newRow("after a failed read") << true << false << 0;
        QTest::newRow("after a failed write") << false << true << 0;
        // All tries but the last one fail, so the removal succeeds on the final try allowed.
        QTest::newRow("removal fails, then succeeds") << false << false << SecureStore::kRemoveTries - 1;
    }
    void removalReachesTheKeychainAfterAnError()
    {
        QFETCH(bool, failedRead);
        QFETCH(bool, failedWrite);
        QFETCH(int, failedRemoves);
        m_chain->entries.insert("token", "old");
        if (failedRead) {
            m_chain->failReads = 1;
            // A failed read gives no value although the entry is there.
            QCOMPARE(lumora::waitFor(store().read("token")), std::nullopt);
        }
        if (failedWrite) {
            m_chain->failWrites = 1;
            // The failed write is for another key: one error anywhere moves the whole store to
            // memory.
            QVERIFY(!lumora::waitFor(store().write("other", "x")));
        }
        // In the third row nothing has failed yet, so the store still uses the keychain at this
        // point.
        QCOMPARE(store().usesKeychain(), !failedRead && !failedWrite);
        m_chain->failRemoves = failedRemoves;
        QVERIFY(lumora::waitFor(store().remove("token")));
        QVERIFY(!m_chain->entries.contains("token"));
        // A new store reads the keychain afresh, so an entry left behind would come back here.
        start();
        QCOMPARE(lumora::waitFor(store().read("token")), std::nullopt);
    }

    void aRemovalTheKeychainKeepsRefusingIsReported()
    {
        m_chain->entries.insert("token", "old");
        // Enough failures to outlast the tries; the count below shows that the store gives up
        // after kRemoveTries.
        m_chain->failRemoves = 100;
        QVERIFY(!lumora::waitFor(store().remove("token")));
        QCOMPARE(m_chain->removeCalls, SecureStore::kRemoveTries);
        QVERIFY(!store().usesKeychain());
        QCOMPARE(lumora::waitFor(store().read("token")), std::nullopt); // not from memory either
    }

    void memoryBackendNeverAsksAKeychain()
    {
        // The keychain is passed in on purpose: the chosen backend alone must keep the store from
        // using it.
        Platform::configure({m_dir.path(), QUrl(), SecureBackend::Memory, m_chain});
        SecureStore::reset();
        // The value is not saved for the next run, hence false, yet it can be read during this
        // one.
        QVERIFY(!lumora::waitFor(store().write("token", "t1")));
        QCOMPARE(lumora::waitFor(store().read("token")), std::optional<QString>("t1"));
        QVERIFY(lumora::waitFor(store().remove("token")));
        QVERIFY(m_chain->entries.isEmpty());
        QCOMPARE(m_chain->removeCalls, 0);
    }

private:
    static SecureStore &store() { return SecureStore::instance(); }

    void start()
    {
        // Configured first, so that the store created after the reset finds this backend and
        // keychain.
        Platform::configure({m_dir.path(), QUrl(), SecureBackend::Keychain, m_chain});
        SecureStore::reset();
    }

    QTemporaryDir m_dir;
    // Shared with the platform configuration and replaced in init(), so each row starts with an
    // empty keychain and no failures set.
    std::shared_ptr<ScriptedKeychain> m_chain;
};

QTEST_GUILESS_MAIN(TestSecureStore)
#include "tst_secure_store.moc"
