// What the line says a copy or a move did: the count named first is what was copied, and what
// was there already comes after it, for sets, folders and moves alike.
#include "shell/fileactions.h"
#include "shell/transferred.h"

#include <QTest>

using namespace ruv;

// Checks the sentences shown after a copy or a move by handing counts to copiedLine and comparing
// its text whole with the Japanese expected. The data slot supplies rows of counts, and the slot
// of the same name copies them into a Transferred before the call. The last slot does the same for
// noLongerUndoableLine, which takes the lines of the actions given up and a bound in bytes. The
// tests themselves touch no files, so /media/STICK is just a piece of text here.
class TestTransferLines : public QObject
{
    Q_OBJECT

private slots:
    void theLineCountsWhatWasDone_data();
    void theLineCountsWhatWasDone();
    void theLineSaysWhichActionsCanNoLongerBeUndone();
};

void TestTransferLines::theLineCountsWhatWasDone_data()
{
    QTest::addColumn<bool>("move");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<int>("copied");
    QTest::addColumn<int>("alreadyThere");
    QTest::addColumn<int>("leftAsThere");
    QTest::addColumn<int>("replaced");
    QTest::addColumn<QString>("line");
    // With a null subject the line counts the files itself: 10 copied in the first row, and the
    // total of 70 where nothing was copied.
    const QString none;
    QTest::newRow("a second backup of 70 photos, 60 there")
        << false << none << 10 << 60 << 0 << 0
        << "10 個のファイルを /media/STICK へコピーしました（60 個はすでに同じものがありました）";
    QTest::newRow("all of them there")
        << false << none << 0 << 70 << 0 << 0
        << "70 個のファイルは、すべて /media/STICK にすでに同じものがありました（何も書き換えて"
           "いません）";
    QTest::newRow("one file") << false << "「a.jpg」" << 1 << 0 << 0 << 1
                              << "「a.jpg」を /media/STICK へコピーしました（古いファイル 1 個は"
                                 "ゴミ箱へ）";
    QTest::newRow("one file there") << false << "「a.jpg」" << 0 << 1 << 0 << 0
                                    << "「a.jpg」は /media/STICK にすでに同じものがありました"
                                       "（何も書き換えていません）";
    // The subject brings its own count here, so the line must not add a second "10 個のファイル" in
    // front.
    QTest::newRow("a folder, part there")
        << false << "フォルダー「trip」の 10 個のファイル" << 10 << 60 << 0 << 0
        << "フォルダー「trip」の 10 個のファイルを /media/STICK へコピーしました（60 個はすでに"
           "同じものがありました）";
    QTest::newRow("a move, part there")
        << true << none << 10 << 60 << 0 << 0
        << "10 個のファイルを /media/STICK へ移動しました（60 個は移動先に同じものがあったため"
           "移動元から消しました）";
    QTest::newRow("a move, all there")
        << true << none << 0 << 70 << 0 << 0
        << "70 個のファイルは、すべて /media/STICK にすでに同じものがあったため、移動元から"
           "消しました（何もゴミ箱へ移していません）";
    // Both copied and alreadyThere are 0, so the total passed is 0 too, and leftAsThere alone has
    // to bring out the wording for what stays at the source.
    QTest::newRow("a folder's move, all there and left")
        << true << "フォルダー「trip」" << 0 << 0 << 5 << 0
        << "フォルダー「trip」は /media/STICK にすでに同じものがあったため、移動元に残しました";
}

void TestTransferLines::theLineCountsWhatWasDone()
{
    QFETCH(bool, move);
    QFETCH(QString, subject);
    QFETCH(int, copied);
    QFETCH(int, alreadyThere);
    QFETCH(int, leftAsThere);
    QFETCH(int, replaced);
    QFETCH(QString, line);
    Transferred done;
    done.copied = copied;
    done.alreadyThere = alreadyThere;
    done.leftAsThere = leftAsThere;
    done.replaced = replaced;
    // The total leaves leftAsThere out: 10 copied and 60 there make 70, while the row with 5 left
    // passes 0.
    QCOMPARE(copiedLine(move ? Verb::Move : Verb::Copy, subject, copied + alreadyThere, done,
                 "/media/STICK", false, false),
        line);
}

// The oldest action is named by the start of its own line, however long that is.
void TestTransferLines::theLineSaysWhichActionsCanNoLongerBeUndone()
{
    // 64 shifted by 20 bits is 67108864 bytes, which the line must give as 64 MiB.
    constexpr size_t kBound = size_t(64) << 20;
    QCOMPARE(ruv::noLongerUndoableLine({}, kBound), QString());
    QCOMPARE(ruv::noLongerUndoableLine({QStringLiteral("「a.txt」をコピーしました")}, kBound),
        QStringLiteral(
            "元に戻す履歴が 64 MiB を超えたため、いちばん古い操作「「a.txt」をコピーしました」は"
            "もう元に戻せません"));
    // The first line in the list counts as the oldest. Its 100 characters are cut to 39 and an
    // ellipsis, 40 in all.
    const QString longLine = QStringLiteral("写").repeated(100);
    QCOMPARE(ruv::noLongerUndoableLine({longLine, QStringLiteral("次")}, kBound),
        QStringLiteral(
            "元に戻す履歴が 64 MiB を超えたため、古い 2 個の操作（いちばん古いもの「%1…」）は"
            "もう元に戻せません")
            .arg(QStringLiteral("写").repeated(39)));
}

QTEST_GUILESS_MAIN(TestTransferLines)
#include "tst_transferlines.moc"
