/*
 * Tests the polyphone table Dict and Words::fromString, which splits text into runs. kKeys holds
 * the table's keys in their stored order; the first tests check Dict against it, the form of each
 * reading and the order of readings in chosen rows. fromString trims the text and cuts it into
 * NORMAL runs, single-character POLYPHONE runs that may carry one reading mark as their marker,
 * and BREAK runs for pause marks. The helpers build expected runs, and joined concatenates each
 * run's toString, which must give the trimmed text back.
 */
#include "features/dubbing/models/polyphone_dict.h"
#include "features/dubbing/models/words.h"

#include <QRegularExpression>
#include <QTest>

namespace {

// The table's keys in their order.
const QString kKeys = QStringLiteral(
    u"一丁万与且丧个中为丽么乐乘乜乾了予于亟亲什仅仆仇仔仡令任会传伧伯估伺似伽佃体佛作佣佴侗供侧侯便俛俞俟俩倒倔倘倥假偈偻僮儿"
    u"兀六兴兹冒冠冯冲凉几分切划创刨别刷券刹刺削剡剥剿劈劲勒勾化匙区华卒单卜占卡卷压厦参叉发句叨只召可台叶号吁各同吐吓吗吡否吧"
    u"吭吱吵呀呆呐呔呕呗员呛呢呱呲呷咀咋和咔咖咧咯咱咳咽哄哇哈哎哑哕哗哟哩哪哼唉唠啁啜啦啵喁喋喏喔喝喳喷喽嗄嗌嗑嗒嗳嗻嘀嘎嘏嘘"
    u"嘚嘞嘬嘲嘿噌噱嚓嚷嚼囊囤圈圜圩地场圻坊坏坷坻垌垛埋埔埤堆堡塞壳处大夫夯夹奇契奓奔奘好妻委姥娆娜婼媛孛孱宁宿将尉少尺尽尾尿"
    u"屏属屯峒峙峤崴差巷帖帱幢干并应度廑弄弹强当彷待徕得徵徼忒忪怂怼恫恶悄悝惝慊戆戏戗扁扇扎扒打扛扫把折抡抢抹担拆拉拓拗拚拧择"
    u"括拶拽挑挝挟挡挣挨挲捋捎据掊排掖掴掸提揣揲搁搂摩撇撒撩撮擂擞攒教散敦数斗於旋晃晕晟暴曝曲更曾服朝期术朴杆杈杉杻枞枸柏柚柜"
    u"柞查栅栎栖栝校核桄框桔桧梃棱椎椹楂楷槛槟模横欸欹歙正殖殷毂氏氐氓汗沈沉沌沓没沤沮沲泊泌泡泥泷洗浅浆浍济浒浚涡涨淋混渐渑湫"
    u"溜溱溺漂漯潦澄澎澹瀑炅炮炸烊烙焘焯煞熏熟熨熬燎燕爪父片牟犍猫率王玟玢珲琶璃瓦甚甯町畜番疟疸症瘅瘛瘥瘩瘪癞百的监盖盛相省眄"
    u"看眙眯着瞇瞿矜矫石砉砌研硌碌碴磅磨禁禅种秘秤称稍稽空窨笮笼答筠簸粘粢粥糁糊糜糸系累綮繁繇红纤纥约纪纶纹绉结给络绨绩绰绷综"
    u"绿缉缏缝缥缩缪缯缴罗罢翘翟耙耶肋肖肚背胖胜胲胳脉脊脏脚脯腊腌膀膈膏臂臊臭舍色节芥芫芯芾苔苕苣苫苹茄茈茜荑荠荥荨荫荷莎莘莞"
    u"莨莩莫莳菀菌菟菲落葑著葚葛蒙蒡蓝蓼蔓蔚蕃蕻薄藉藏虹虺虾蚂蚌蛄蛇蛤蛸蜇蜚蜡蝤蠡血行衣衩衰裂裎裨裳裼褚褪要覃见观觉觑角觜解訾"
    u"论识诘语说诶谁调谩谷豁貉贲贴贾赚趄趟趵跄跑跞踉踏蹊蹲蹴蹶车轧转轲轴载辟过还迤迫通逮遂遗那邪郇郎都酊酢采重量钉钌钐钢钥钻钿"
    u"铅铍铛铣铤铫铮铺锏锔镏镐镗镝镡镦镪长间闶闷阏阙阽阿陂陆降隗难雀雨露靓鞅鞘顷颈颉颌颏颤食饧饮馇馏馕驮骀骠骨鬲鲑鲜鹄鹘麇默黾"
    u"齐龟嗯呃哦啊");

using Runs = QList<Words>;

Words normal(const QString &text)
{
    return {text, WordsType::NORMAL, {}};
}

Words breakRun(const QString &text)
{
    return {text, WordsType::BREAK, {}};
}

// Leaving marker empty describes a key with no reading mark after it.
Words poly(const QString &c, const QString &marker = {})
{
    return {c, WordsType::POLYPHONE, marker};
}

QString joined(const QList<Words> &runs)
{
    QString out;
    // A POLYPHONE run's toString includes its marker, since "中[=zhong4]国" must join back from
    // poly("中", "[=zhong4]") and normal("国").
    for (const Words &w : runs)
        out += w.toString();
    return out;
}

} // namespace

class TestPolyphone : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void keysAreTheTableInOrder()
    {
        // 786 UTF-16 units, and each key is a single unit, so this is also the number of keys.
        QCOMPARE(kKeys.size(), 786);
        QCOMPARE(Dict::keys().join(QString()), kKeys);
        QCOMPARE(Dict::dict().size(), 786);
        // Ascending code points up to the four interjections at the end.
        for (int i = 1; i < 782; ++i)
            QVERIFY(kKeys[i - 1] < kKeys[i]);
        // The loop above stops at index 781, so the last four characters, which break the
        // ascending order, are checked by value.
        QCOMPARE(kKeys.right(4), QStringLiteral("嗯呃哦啊"));
    }

    void everyKeyHasTwoToSixMarkReadings()
    {
        // A whole reading is lowercase letters followed by one tone digit from 1 to 5.
        static const QRegularExpression reading(QStringLiteral("\\A[a-z]+[1-5]\\z"));
        for (const QString &key : Dict::keys()) {
            QCOMPARE(key.size(), 1);
            QVERIFY(key[0].unicode() >= 0x4E00 && key[0].unicode() <= 0x9F9F);
            QVERIFY(Dict::contains(key[0]));
            QStringList readings = Dict::readings(key[0]);
            QVERIFY2(readings.size() >= 2 && readings.size() <= 6, qPrintable(key));
            // removeDuplicates returns how many it dropped, so zero means the readings are
            // distinct.
            QCOMPARE(readings.removeDuplicates(), 0);
            for (const QString &r : readings)
                QVERIFY2(reading.match(r).hasMatch(), qPrintable(key + QLatin1Char(' ') + r));
        }
        // Characters outside the table are not keys and have no readings.
        QVERIFY(!Dict::contains(QChar(u'你')));
        QVERIFY(!Dict::contains(QChar(u'a')));
        QVERIFY(Dict::readings(QChar(u'你')).isEmpty());
    }

    void tellingRows_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("readings");
        QTest::newRow("中") << "中" << QStringList{"zhong1", "zhong4"};
        QTest::newRow("了") << "了" << QStringList{"le5", "liao3", "liao4"};
        QTest::newRow("行") << "行" << QStringList{"hang2", "xing2"};
        QTest::newRow("长") << "长" << QStringList{"chang2", "zhang3"};
        QTest::newRow("重") << "重" << QStringList{"chong2", "zhong4"};
        QTest::newRow("得") << "得" << QStringList{"de2", "de5", "dei3"};
        QTest::newRow("的") << "的" << QStringList{"de5", "di2", "di4"};
        // Readings are kept in the table's order, not sorted: here di4 comes before de5, so the
        // comparison checks that order.
        QTest::newRow("地") << "地" << QStringList{"di4", "de5"};
        QTest::newRow("还") << "还" << QStringList{"hai2", "huan2"};
        QTest::newRow("为") << "为" << QStringList{"wei2", "wei4"};
        QTest::newRow("乐") << "乐" << QStringList{"le4", "yue4"};
        QTest::newRow("绿") << "绿" << QStringList{"lv4", "lu4"};
        QTest::newRow("么") << "么" << QStringList{"me5", "ma5", "mo2", "yao1"};
        QTest::newRow("叉") << "叉" << QStringList{"cha1", "cha2", "cha3", "cha4"};
        QTest::newRow("和") << "和" << QStringList{"he2", "he4", "hu2", "huo2", "huo4"};
        QTest::newRow("哪") << "哪" << QStringList{"na3", "na5", "ne2", "nei3"};
        QTest::newRow("差") << "差" << QStringList{"cha4", "cha1", "chai1", "ci1"};
        QTest::newRow("恶") << "恶" << QStringList{"e4", "e3", "wu1", "wu4"};
        QTest::newRow("拉") << "拉" << QStringList{"la1", "la2", "la3", "la4"};
        QTest::newRow("朴") << "朴" << QStringList{"piao2", "po1", "po4", "pu3"};
        QTest::newRow("欸") << "欸" << QStringList{"ei1", "ei2", "ei4", "ei3"};
        QTest::newRow("着") << "着" << QStringList{"zhe5", "zhao1", "zhao2", "zhuo2"};
        QTest::newRow("落") << "落" << QStringList{"la4", "lao4", "luo1", "luo4"};
        QTest::newRow("诶") << "诶" << QStringList{"ei1", "ei2", "ei3", "ei4"};
        QTest::newRow("嗯") << "嗯" << QStringList{"en4", "en2", "en3", "eng2", "eng3", "eng4"};
        QTest::newRow("哦") << "哦" << QStringList{"o1", "o2", "e2", "o4"};
        QTest::newRow("啊") << "啊" << QStringList{"a1", "a2", "a3", "a4", "a5"};
    }
    void tellingRows()
    {
        QFETCH(QString, key);
        QFETCH(QStringList, readings);
        // dict() is looked up by a one-character string and readings() by the QChar; both must
        // give the same list.
        QCOMPARE(Dict::dict().value(key), readings);
        QCOMPARE(Dict::readings(key[0]), readings);
    }

    void runs_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Runs>("runs");
        QTest::newRow("empty") << "" << Runs{};
        // Trimming leaves nothing, so text of blanks alone gives no runs.
        QTest::newRow("blanks") << "  \n " << Runs{};
        // Each key is its own run; a non-key between keys forms a NORMAL run.
        QTest::newRow("行不行") << "行不行" << Runs{poly("行"), normal("不"), poly("行")};
        QTest::newRow("with reading") << "中[=zhong4]国" << Runs{poly("中", "[=zhong4]"), normal("国")};
        // Non-keys next to each other join into one NORMAL run, as 世界 here; the pause after 好
        // becomes a BREAK run of its own.
        QTest::newRow("short pause") << "你好[0.3秒]世界"
                                     << Runs{normal("你"), poly("好"), breakRun("[0.3秒]"), normal("世界")};
        // A 12-second pause is not a BREAK and merges with the plain text before it.
        QTest::newRow("long pause is plain") << "等[12秒]" << Runs{normal("等[12秒]")};
        // A key takes only one reading mark; a second one is plain text.
        QTest::newRow("second reading is plain")
            << "中[=zhong1][=zhong4]" << Runs{poly("中", "[=zhong1]"), normal("[=zhong4]")};
        // The marker is accepted without letters, unlike readings in the table.
        QTest::newRow("reading without letters") << "中[=5]" << Runs{poly("中", "[=5]")};
        QTest::newRow("trimmed") << "  中  " << Runs{poly("中")};
        QTest::newRow("reading after no key is plain") << "你[=ni3]" << Runs{normal("你[=ni3]")};
        // A pause may be whole, end in a point, or have one decimal.
        QTest::newRow("pause forms") << "[5秒][5.秒][5.5秒]"
                                     << Runs{breakRun("[5秒]"), breakRun("[5.秒]"), breakRun("[5.5秒]")};
        QTest::newRow("broken pause is plain") << "你[5.55秒]" << Runs{normal("你[5.55秒]")};
        QTest::newRow("pause at the end after a key") << "好[1秒]" << Runs{poly("好"), breakRun("[1秒]")};
        QTest::newRow("key last") << "你好" << Runs{normal("你"), poly("好")};
        QTest::newRow("single plain") << "你" << Runs{normal("你")};
    }
    void runs()
    {
        QFETCH(QString, text);
        QFETCH(Runs, runs);
        const QList<Words> got = Words::fromString(text);
        QCOMPARE(got, runs);
        QCOMPARE(joined(got), text.trimmed());
    }

    // Joining the runs gives the trimmed text back, whatever the text.
    void joinedRunsGiveTheTextBack_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("sentence") << "我们还要长大，得了第一名的地方[0.5秒]行不行？";
        QTest::newRow("marks everywhere") << "[=a1]中[=zhong4][=zhong1][0.3秒][12秒][1.秒]]][[=[=x9]的";
        QTest::newRow("unfinished marks") << "中[=zhong4 好[0.3 行[ 了[=";
        QTest::newRow("ends in a mark") << "行[=hang2]";
        QTest::newRow("ends in an open bracket") << "好[";
        QTest::newRow("lines and blanks inside") << "\t一\n\n二 三\r\n ";
        // Characters outside the BMP are two units each and must come through whole; no key is
        // more than one unit.
        QTest::newRow("surrogates") << QString::fromUcs4(U"\U00020000中\U0001F600了");
        QTest::newRow("latin") << "Hello [2秒] world";
        QString longText;
        for (int i = 0; i < 200; ++i)
            longText += QStringLiteral("长[=zhang3]大了[0.3秒]好");
        QTest::newRow("long") << longText;
    }
    void joinedRunsGiveTheTextBack()
    {
        QFETCH(QString, text);
        const QList<Words> runs = Words::fromString(text);
        QCOMPARE(joined(runs), text.trimmed());
        for (const Words &w : runs) {
            QVERIFY(!w.text.isEmpty());
            // A POLYPHONE run is exactly one key character; any other run has an empty marker.
            if (w.type == WordsType::POLYPHONE)
                QVERIFY(w.text.size() == 1 && Dict::contains(w.text[0]));
            else
                QVERIFY(w.marker.isEmpty());
        }
    }

    void typeNames()
    {
        QCOMPARE(wordsTypeName(WordsType::POLYPHONE), QStringLiteral("WordsType.POLYPHONE"));
    }
};

QTEST_GUILESS_MAIN(TestPolyphone)
#include "test_polyphone.moc"
