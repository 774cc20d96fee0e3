/*
 * Checks JsonText on raw UTF-8 bytes: text is quoted into one JSON string literal, a literal is
 * read back, and an array is cut into the literals of its elements. Qt Test calls the _data slot
 * of a test first and then runs the test once for each row. QJsonDocument reads the quoted text as
 * well, so quote and unquote cannot pass by sharing the same mistake. Input that must be refused
 * gives an empty optional.
 */
#include "platform/json_text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace lumora;

class TestJsonText : public QObject
{
    Q_OBJECT

private slots:
    void quoteAndUnquoteRoundTrip_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        QTest::newRow("plain") << QStringLiteral("Geneza 1:1");
        QTest::newRow("romanian") << QStringLiteral("În început, șapte țări");
        QTest::newRow("quotes and backslashes") << QStringLiteral("{\"a\":\"b\\\"c\\\\\"}");
        QTest::newRow("controls") << QStringLiteral("a\nb\tc\r\x01\x1f\b\f");
        QTest::newRow("outside the basic plane") << QString::fromUtf8("\xF0\x9F\x93\x96 carte");
        // The literal ends in two backslashes and a quote; the reader must pair the backslashes,
        // or it takes the closing quote for an escaped one.
        QTest::newRow("escape at the very end") << QStringLiteral("end\\");
    }
    void quoteAndUnquoteRoundTrip()
    {
        QFETCH(QString, text);
        const QByteArray literal = JsonText::quote(text.toUtf8());
        // The literal is what any JSON reader takes for the same text.
        const QJsonDocument doc = QJsonDocument::fromJson("[" + literal + "]");
        QVERIFY2(doc.isArray(), literal.constData());
        QCOMPARE(doc.array().at(0).toString(), text);
        QCOMPARE(JsonText::unquote(literal), std::optional(text.toUtf8()));
    }

    void unquoteReadsWhatOtherWritersEscape_data()
    {
        QTest::addColumn<QByteArray>("literal");
        QTest::addColumn<QString>("text");
        QTest::newRow("solidus") << QByteArray("\"a\\/b\"") << QStringLiteral("a/b");
        // One escape has only decimal digits and the other a capital B, which must count as a hex
        // digit.
        QTest::newRow("unicode escape") << QByteArray("\"\\u0219i\\u021B\"") << QStringLiteral("șiț");
        QTest::newRow("surrogate pair")
            << QByteArray("\"\\ud83d\\udcd6\"") << QString::fromUtf8("\xF0\x9F\x93\x96");
        // No second escape follows the high half, so it becomes U+FFFD alone and the x after it
        // must survive.
        QTest::newRow("lone high surrogate") << QByteArray("\"\\ud83dx\"") << QStringLiteral("\uFFFDx");
        QTest::newRow("lone low surrogate") << QByteArray("\"\\udcd6\"") << QStringLiteral("\uFFFD");
    }
    void unquoteReadsWhatOtherWritersEscape()
    {
        QFETCH(QByteArray, literal);
        QFETCH(QString, text);
        const std::optional<QByteArray> out = JsonText::unquote(literal);
        QVERIFY(out.has_value());
        QCOMPARE(QString::fromUtf8(*out), text);
    }

    void unquoteRefusesWhatIsNotOneLiteral_data()
    {
        QTest::addColumn<QByteArray>("literal");
        QTest::newRow("no quotes") << QByteArray("abc");
        QTest::newRow("one quote") << QByteArray("\"");
        // The bytes start and end with a quote, but the last one is escaped, so looking at both
        // ends is not enough.
        QTest::newRow("unterminated") << QByteArray("\"abc\\\"");
        QTest::newRow("two literals") << QByteArray("\"a\"\"b\"");
        QTest::newRow("unknown escape") << QByteArray("\"\\x\"");
        QTest::newRow("short unicode escape") << QByteArray("\"\\u12\"");
        QTest::newRow("bad hex digit") << QByteArray("\"\\u12g4\"");
    }
    void unquoteRefusesWhatIsNotOneLiteral()
    {
        QFETCH(QByteArray, literal);
        QVERIFY(!JsonText::unquote(literal).has_value());
    }

    void splitArray_data()
    {
        QTest::addColumn<QByteArray>("array");
        QTest::addColumn<QList<QByteArray>>("literals");
        QTest::addColumn<bool>("readable");
        using L = QList<QByteArray>;
        QTest::newRow("empty") << QByteArray("[]") << L{} << true;
        QTest::newRow("empty with spaces") << QByteArray(" [ \n ] ") << L{} << true;
        QTest::newRow("two") << QByteArray("[\"a\",\"b\"]") << L{"\"a\"", "\"b\""} << true;
        QTest::newRow("spaces around") << QByteArray(" [ \"a\" ,\n\"b\" ] ")
                                       << L{"\"a\"", "\"b\""} << true;
        // The first element holds an escaped quote, a comma and another escaped quote. The second
        // ends in an escaped backslash, so the quote after it does close the literal.
        QTest::newRow("escaped quote and comma inside")
            << QByteArray("[\"x\\\",\\\"y\", \"z\\\\\"]") << L{"\"x\\\",\\\"y\"", "\"z\\\\\""} << true;
        // One element that is not a string refuses the whole array; the "a" before it is not
        // handed out.
        QTest::newRow("number element") << QByteArray("[\"a\", 1]") << L{} << false;
        QTest::newRow("object") << QByteArray("{\"a\":\"b\"}") << L{} << false;
        QTest::newRow("trailing comma") << QByteArray("[\"a\",]") << L{} << false;
        QTest::newRow("unclosed") << QByteArray("[\"a\"") << L{} << false;
        QTest::newRow("text after") << QByteArray("[\"a\"] x") << L{} << false;
        QTest::newRow("nothing") << QByteArray() << L{} << false;
    }
    void splitArray()
    {
        QFETCH(QByteArray, array);
        QFETCH(QList<QByteArray>, literals);
        QFETCH(bool, readable);
        const auto views = JsonText::splitArray(array);
        QCOMPARE(views.has_value(), readable);
        // Refused rows end here, since dereferencing the empty optional below would be undefined.
        if (!readable)
            return;
        QList<QByteArray> got;
        for (const QByteArrayView view : *views)
            got.append(view.toByteArray());
        QCOMPARE(got, literals);
        QCOMPARE(JsonText::splitArray(JsonText::joinArray(got)).has_value(), true);
    }
};

QTEST_GUILESS_MAIN(TestJsonText)
#include "tst_json_text.moc"
