/*
 * Tests the cache-folder helpers and a few small utilities against a fresh QTemporaryDir for each
 * test function. init points StorageManager at a nested folder inside it that does not exist yet,
 * and cleanup deletes it, so every test starts with no cache folder. FileUtil's download folder is
 * checked for its path, creation, private rights, size count and clearing. Table-driven rows pin
 * the MD5 text and the file names built from URLs. The last tests cover the store launcher and the
 * version fallback.
 */
#include "build_config.h"
#include "utils/file_util.h"
#include "utils/md5_utils.h"
#include "utils/name_utils.h"
#include "utils/platform_utils.h"
#include "utils/storage_manager.h"
#include "utils/store_launcher.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Fills the file with size copies of 'x', so the size the cache counts equals the bytes written
// here.
void writeFile(const QString &path, qint64 size)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    QCOMPARE(file.write(QByteArray(size, 'x')), size);
}

// Rights of group and others: none on the private cache.
QFile::Permissions othersOf(const QString &path)
{
    // The owner's bits are masked out, so an empty result means no group or other rights at all.
    return QFile::permissions(path)
        & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther
           | QFile::ExeOther);
}

} // namespace

class TestFileUtils : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        temp.emplace();
        QVERIFY(temp->isValid());
        // A nested, not yet existing root: folders are created with their parents.
        StorageManager::setTemporaryDirectory(temp->filePath(u"cache/miravo"_qs));
    }
    // Resetting the optional deletes the whole temporary tree, which initAllDirCreatesFolder
    // relies on when it first checks that the folder is missing.
    void cleanup() { temp.reset(); }

    void downloadCachePath()
    {
        QCOMPARE(FileUtil::downloadCachePath(u"a.exe"_qs), temp->filePath(u"cache/miravo/download/a.exe"_qs));
    }

    void initAllDirCreatesFolder()
    {
        const QString dir = temp->filePath(u"cache/miravo/download"_qs);
        QVERIFY(!QDir(dir).exists());
        QVERIFY(FileUtil::initAllDir());
        QVERIFY(QDir(dir).exists());
        QCOMPARE(othersOf(dir), QFile::Permissions());
        writeFile(FileUtil::downloadCachePath(u"kept.mp3"_qs), 10);
        // An existing folder keeps its files but loses the rights of others.
        QVERIFY(QFile::setPermissions(dir, QFile::permissions(dir) | QFile::ReadOther | QFile::ExeOther));
        // A second call on an existing folder must succeed, keep kept.mp3 and strip the ReadOther
        // and ExeOther bits added just above.
        QVERIFY(FileUtil::initAllDir());
        QVERIFY(QFile::exists(FileUtil::downloadCachePath(u"kept.mp3"_qs)));
        QCOMPARE(othersOf(dir), QFile::Permissions());
    }

    void cacheSizeCountsDirectFilesOnly()
    {
        QCOMPARE(FileUtil::getCacheSizeM(), u"0.0M"_qs); // folder missing
        QVERIFY(FileUtil::initAllDir());
        writeFile(FileUtil::downloadCachePath(u"a.mp3"_qs), 1'048'576);
        writeFile(FileUtil::downloadCachePath(u".hidden"_qs), 524'288);
        QVERIFY(QDir().mkpath(FileUtil::downloadCachePath(u"sub"_qs)));
        writeFile(FileUtil::downloadCachePath(u"sub/big.bin"_qs), 3 * 1'048'576);
        // Only direct files count, hidden ones included: 1,048,576 + 524,288 = 1,572,864 bytes,
        // which is 1.5 MiB. The 3 MiB file in sub is ignored.
        QCOMPARE(FileUtil::getCacheSizeM(), u"1.5M"_qs);
    }

    void clearCache()
    {
        // Missing folder: only created.
        QVERIFY(FileUtil::clearCache());
        QVERIFY(QDir(temp->filePath(u"cache/miravo/download"_qs)).exists());
        QCOMPARE(FileUtil::getCacheSizeM(), u"0.0M"_qs);

        writeFile(FileUtil::downloadCachePath(u"a.mp3"_qs), 2048);
        QVERIFY(QDir().mkpath(FileUtil::downloadCachePath(u"sub"_qs)));
        writeFile(FileUtil::downloadCachePath(u"sub/b.mp3"_qs), 2048);
        const QString sibling = temp->filePath(u"cache/miravo/keep.txt"_qs);
        writeFile(sibling, 1);

        // This time the folder holds a file and a subfolder with its own file; both must be gone
        // afterwards.
        QVERIFY(FileUtil::clearCache());
        QCOMPARE(QDir(temp->filePath(u"cache/miravo/download"_qs)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList());
        QCOMPARE(othersOf(temp->filePath(u"cache/miravo/download"_qs)), QFile::Permissions()); // made afresh, private
        QVERIFY(QFile::exists(sibling)); // only the download folder goes
    }

    // Digests are expected as 32 lowercase hex characters; the non-ASCII row fixes which bytes of
    // the text are hashed.
    void string2md5_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << QString() << u"d41d8cd98f00b204e9800998ecf8427e"_qs;
        QTest::newRow("ascii") << u"hello"_qs << u"5d41402abc4b2a76b9719d911017c592"_qs;
        QTest::newRow("utf-8 bytes") << u"你好"_qs << u"7eca689f0d3389d9dea66ae112e5cfd7"_qs;
    }
    void string2md5()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(Md5Utils::string2md5(text), expected);
    }

    // The suffix runs from the last dot to the end, query and fragment included. With no dot it is
    // a dot plus the whole text. When the last dot is in the host, "/" becomes "_", as "\\" does
    // in the backslash row.
    void string2FileName_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("installer") << u"https://cdn.example.com/app/setup.exe"_qs << u".exe"_qs;
        QTest::newRow("query stays") << u"https://cdn.example.com/setup.exe?v=2"_qs << u".exe?v=2"_qs;
        QTest::newRow("fragment stays") << u"https://cdn.example.com/a.tar.gz#x"_qs << u".gz#x"_qs;
        QTest::newRow("no dot: whole text") << u"setup"_qs << u".setup"_qs;
        // A suffix taken from a path must stay one file name inside the cache folder.
        QTest::newRow("dot only in host") << u"https://cdn.example.com/releases/latest"_qs << u".com_releases_latest"_qs;
        QTest::newRow("backslash") << u"x.a\\b"_qs << u".a_b"_qs;
    }
    void string2FileName()
    {
        QFETCH(QString, url);
        QFETCH(QString, suffix);
        // The name is always the MD5 of the full URL followed by the suffix from the row.
        QCOMPARE(NameUtils::string2FileName(url), Md5Utils::string2md5(url) + suffix);
    }

    void storeNeverOpens() { QCOMPARE(StoreLauncher::launchStore(), false); }

    void appVersion()
    {
        QCoreApplication::setApplicationVersion(QString());
        // An empty application version falls back to the build-time MIRAVO_VERSION. The version is
        // cleared again at the end so later tests start from the fallback.
        QCOMPARE(PlatformUtils::getAppVersion(), QStringLiteral(MIRAVO_VERSION));
        QCoreApplication::setApplicationVersion(u"2.3.4"_qs);
        QCOMPARE(PlatformUtils::getAppVersion(), u"2.3.4"_qs);
        QCoreApplication::setApplicationVersion(QString());
    }

private:
    std::optional<QTemporaryDir> temp;
};

QTEST_GUILESS_MAIN(TestFileUtils)
#include "test_file_utils.moc"
