/*
 * Holds the app's route table and the text form of locations. buildRouteTable gives each route a
 * path pattern, a name, a page, a QML file and an args parser, and then sets some flags by name.
 * The parser turns a RouteInput (its extra value, query and path parameters) into the page's
 * properties, or into none to refuse it. parseLocation splits a location into a trimmed path and a
 * decoded query. matchLocation compares the path's segments with each pattern in table order and
 * returns the first fit, and buildLocation goes the other way.
 */
#include "shared/core/route_table.h"

#include "utils/whole_number.h"

#include <QObject>
#include <QStringList>
#include <QUrl>

#include <cmath>

namespace {

// These characters would split a location into segments, query items, key and value, or fragment.
// '+' is here because decodeComponent reads it as a space, and '%' so that a literal percent is
// not decoded.
constexpr QStringView kReservedInLocation = u"%&=#+?/";

bool isText(const QVariant &value)
{
    // Only a real QString counts. A QUrl, a byte array or a number that could convert to text is
    // not accepted.
    return value.metaType().id() == QMetaType::QString;
}

QVariant textOrNone(const QVariant &value)
{
    return isText(value) ? value : QVariant();
}

QString textOr(const QVariant &value, const QString &fallback)
{
    return isText(value) ? value.toString() : fallback;
}

QVariantMap mapOf(const QVariant &value)
{
    // A hash is copied into a map, which sorts its keys. Any other type, including gadgets and
    // QObject pointers, gives an empty map, so lookups on it return invalid values.
    switch (value.metaType().id()) {
    case QMetaType::QVariantMap: return value.toMap();
    case QMetaType::QVariantHash: {
        QVariantMap map;
        const QVariantHash hash = value.toHash();
        for (auto it = hash.begin(); it != hash.end(); ++it)
            map.insert(it.key(), it.value());
        return map;
    }
    default: return {};
    }
}

// Integers arrive as int or qint64 from C++ and as double from QML.
int intOrZero(const QVariant &value)
{
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort: return value.toInt();
    // The comparison keeps only exact whole numbers: 2.0 gives 2 and 2.5 gives 0, whatever
    // wholeNumberAs returns for it.
    case QMetaType::Double: {
        const double number = value.toDouble();
        const std::optional<int> whole = wholeNumberAs<int>(number);
        return whole && double(*whole) == number ? *whole : 0;
    }
    default: return 0;
    }
}

QStringList uniqueTexts(const QVariant &value)
{
    QStringList texts;
    // A string list is taken whole. A variant list keeps only its QString items, and any other
    // type gives an empty list.
    if (value.metaType().id() == QMetaType::QStringList) {
        texts = value.toStringList();
    } else if (value.metaType().id() == QMetaType::QVariantList) {
        for (const QVariant &item : value.toList()) {
            if (isText(item))
                texts << item.toString();
        }
    }
    // The first occurrence of each text is kept in place: ["a","b","a"] becomes ["a","b"].
    texts.removeDuplicates();
    return texts;
}

RouteArgsParser fixedArgs(QVariantMap args)
{
    // The parser ignores its input and gives the same map on every navigation.
    return [args = std::move(args)](const RouteInput &) -> std::optional<QVariantMap> { return args; };
}

std::optional<QVariantMap> myWorksArgs(const RouteInput &input)
{
    const QVariantMap map = mapOf(input.extra);
    // showShareDialog is true only for an actual bool true; the text "true" or the number 1 gives
    // false.
    const QVariant share = map.value(QStringLiteral("showShareDialog"));
    return QVariantMap{
        {QStringLiteral("selectionEnabled"), true},
        {QStringLiteral("showShareDialog"), share.metaType().id() == QMetaType::Bool && share.toBool()},
        {QStringLiteral("workId"), textOrNone(map.value(QStringLiteral("workId")))},
    };
}

std::optional<QVariantMap> requiredRecord(const RouteInput &input, const QString &key)
{
    // Input that is not a record gives none, the same outcome the work-player parser uses for
    // input it refuses.
    if (!isRecordValue(input.extra))
        return std::nullopt;
    return QVariantMap{{key, input.extra}};
}

// Encodes only what would break a location apart, so Han text stays readable in it.
QString encodeComponent(const QString &text)
{
    QString encoded;
    for (const QChar c : text) {
        // Han text and other letters pass through unchanged. Reserved characters, whitespace and
        // control characters are percent-encoded one QChar at a time: "a b/c" becomes "a%20b%2Fc".
        if (kReservedInLocation.contains(c) || c.isSpace() || c.category() == QChar::Other_Control)
            encoded += QString::fromLatin1(QUrl::toPercentEncoding(QString(c)));
        else
            encoded += c;
    }
    return encoded;
}

QString decodeComponent(QString text)
{
    // The plus is turned into a space before percent decoding, so a literal plus must arrive as
    // %2B, which is how encodeComponent writes it: "a+b%2Bc" decodes to "a b+c".
    text.replace(u'+', u' ');
    return QUrl::fromPercentEncoding(text.toUtf8());
}

} // namespace

QString transitionName(RouteTransition transition)
{
    switch (transition) {
    case RouteTransition::slideRight: return QStringLiteral("slideRight");
    case RouteTransition::slideBottom: return QStringLiteral("slideBottom");
    case RouteTransition::fade: return QStringLiteral("fade");
    case RouteTransition::none: return QStringLiteral("none");
    }
    // Reached only for a value outside the listed enumerators, which falls back to slideRight.
    return QStringLiteral("slideRight");
}

QString defaultWebPage()
{
    // The page the web-view route opens when its extra is neither text nor a QUrl.
    return QStringLiteral("https://www.miravo.example/");
}

bool isRecordValue(const QVariant &value)
{
    // Maps, hashes and gadgets pass. A QObject pointer passes only when it is non-null. Text,
    // numbers, lists, and invalid or null values are refused.
    if (!value.isValid() || value.isNull())
        return false;
    const QMetaType type = value.metaType();
    if (type.id() == QMetaType::QVariantMap || type.id() == QMetaType::QVariantHash)
        return true;
    if (type.flags().testFlag(QMetaType::IsGadget))
        return true;
    if (type.flags().testFlag(QMetaType::PointerToQObject))
        return value.value<QObject *>() != nullptr;
    return false;
}

std::vector<RouteDefinition> buildRouteTable()
{
    using T = RouteTransition;
    // An empty parser shared by the routes that take no arguments.
    const auto none = RouteArgsParser{};
    // matchLocation takes the first route whose pattern fits, so the order of these rows matters
    // for patterns that could fit the same path. "/help" and "/help/tallibox" differ in segment
    // count, so both stay reachable.
    std::vector<RouteDefinition> routes{
        {"/splash", "splash", "SplashPage", "features/splash/SplashPage.qml", -1, T::none, false, none},
        {"/home", "home", "HomePage", "features/home/pages/HomePage.qml", 0, T::none, true, none},
        {"/works", "works", "MyWorksPage", "features/works/pages/MyWorksPage.qml", 1, T::none, true,
         fixedArgs({{"selectionEnabled", false}, {"showShareDialog", false}, {"workId", QVariant()}})},
        {"/device", "deviceList", "DeviceListPage", "features/device/pages/DeviceListPage.qml", 2, T::none, true, none},
        {"/profile", "profile", "ProfilePage", "features/profile/pages/ProfilePage.qml", 3, T::none, true, none},
        {"/dubbing", "dubbing", "DubbingPage", "features/dubbing/pages/DubbingPage.qml", -1, T::slideBottom, true,
         // A Work reopens it, a Template fills it, anything else opens an empty editor.
         [](const RouteInput &input) -> std::optional<QVariantMap> {
             // The extra is passed through whatever its type, and the page decides what it holds.
             return QVariantMap{{QStringLiteral("extra"), input.extra}};
         }},
        {"/login", "login", "LoginPage", "features/auth/pages/LoginPage.qml", -1, T::slideBottom, true,
         // The page itself tells a LoginAction from anything else.
         [](const RouteInput &input) -> std::optional<QVariantMap> {
             return QVariantMap{{QStringLiteral("loginAction"), input.extra}};
         }},
        {"/captcha", "captcha", "CaptchaPage", "features/auth/pages/CaptchaPage.qml", -1, T::slideRight, true,
         [](const RouteInput &input) { return requiredRecord(input, QStringLiteral("captchaArgs")); }},
        {"/bind-phone", "bindPhone", "BindPhonePage", "features/auth/pages/BindPhonePage.qml", -1, T::slideRight, true, none},
        {"/order-record", "orderRecord", "OrderRecordPage", "features/orders/pages/OrderRecordPage.qml", -1, T::slideRight, true, none},
        {"/settings", "settings", "SettingsPage", "features/profile/pages/SettingsPage.qml", -1, T::slideRight, true, none},
        {"/about", "about", "AboutPage", "features/profile/pages/AboutPage.qml", -1, T::slideRight, true, none},
        {"/feedback", "feedback", "FeedbackPage", "features/profile/pages/FeedbackPage.qml", -1, T::slideRight, true, none},
        {"/help", "help", "HelpPage", "shared/pages/HelpPage.qml", -1, T::slideRight, true,
         [](const RouteInput &input) -> std::optional<QVariantMap> {
             // Only tab=tallibox in the query picks the device tab. Any other value, or no tab at
             // all, gives "app".
             const bool device = input.query.value(QStringLiteral("tab")) == QLatin1String("tallibox");
             return QVariantMap{{QStringLiteral("tab"), device ? QStringLiteral("tallibox") : QStringLiteral("app")}};
         }},
        {"/help/tallibox", "talliboxHelp", "HelpPage", "shared/pages/HelpPage.qml", -1, T::slideRight, true,
         fixedArgs({{"tab", QStringLiteral("tallibox")}})},
        {"/my-works", "myWorks", "MyWorksPage", "features/works/pages/MyWorksPage.qml", -1, T::slideRight, true, myWorksArgs},
        {"/my-drafts", "myDrafts", "MyDraftsPage", "features/works/pages/MyDraftsPage.qml", -1, T::slideRight, true, none},
        {"/work-player", "workPlayer", "WorkPlayerPage", "features/works/pages/WorkPlayerPage.qml", -1, T::slideRight, true,
         // Only a work (its record as a map, with an id) plays; anything else shows the error page.
         [](const RouteInput &input) -> std::optional<QVariantMap> {
             // mapOf gives an empty map for anything but a map or hash, so such input fails the id
             // check below.
             const QVariantMap work = mapOf(input.extra);
             if (work.value(QStringLiteral("id")).metaType().id() != QMetaType::QString
                 || work.value(QStringLiteral("id")).toString().isEmpty())
                 return std::nullopt;
             return QVariantMap{{QStringLiteral("work"), work}};
         }},
        {"/templates", "templates", "TemplatePage", "features/template/pages/TemplatePage.qml", -1, T::slideBottom, true,
         [](const RouteInput &input) -> std::optional<QVariantMap> {
             // A category id is passed only when the extra is text; anything else becomes a null
             // QVariant.
             return QVariantMap{{QStringLiteral("categoryId"), textOrNone(input.extra)}};
         }},
        {"/speaker-picker", "speakerPicker", "ChooseSpeakerPage", "features/speaker/pages/ChooseSpeakerPage.qml", -1,
         T::slideBottom, true, none},
        {"/music-picker", "musicPicker", "SelectMusicPage", "features/music/pages/SelectMusicPage.qml", -1,
         T::slideBottom, true, none},
        {"/upload-music", "uploadMusic", "UploadLocalMusicPage", "features/music/pages/UploadLocalMusicPage.qml", -1,
         T::slideRight, true, none},
        {"/text-correction", "textCorrection", "CorrectionPage", "features/dubbing/pages/CorrectionPage.qml", -1,
         T::slideBottom, true,
         [](const RouteInput &input) -> std::optional<QVariantMap> {
             // A non-text extra opens the correction page with empty text.
             return QVariantMap{{QStringLiteral("text"), textOr(input.extra, QStringLiteral(""))}};
         }},
        {"/web-view", "webView", "WebViewPage", "shared/pages/WebViewPage.qml", -1, T::slideRight, true,
         [](const RouteInput &input) -> std::optional<QVariantMap> {
             // Text is used as given and a QUrl is converted to text. Anything else keeps the
             // default page.
             QString url = defaultWebPage();
             if (isText(input.extra))
                 url = input.extra.toString();
             else if (input.extra.metaType().id() == QMetaType::QUrl)
                 url = input.extra.toUrl().toString();
             return QVariantMap{{QStringLiteral("url"), url}};
         }},
        {"/markdown/:name", "markdown", "MdPage", "shared/pages/MdPage.qml", -1, T::slideRight, true,
         [](const RouteInput &input) -> std::optional<QVariantMap> {
             // The name comes from the path parameter, already decoded by matchLocation. A missing
             // title query item gives an empty string.
             return QVariantMap{
                 {QStringLiteral("name"), input.pathParameters.value(QStringLiteral("name"))},
                 {QStringLiteral("title"), input.query.value(QStringLiteral("title"))},
             };
         }},
        {"/purchase-package", "purchasePackage", "PurchaseDubbingPackagePage",
         "features/orders/pages/PurchaseDubbingPackagePage.qml", -1, T::slideBottom, true, none},
        {"/my-package", "myPackage", "UserDubbingPackagePage", "features/orders/pages/UserDubbingPackagePage.qml", -1, T::slideRight, true, none},
        {"/dubbing-consumption", "dubbingConsumption", "DubbingConsumptionPage",
         "features/orders/pages/DubbingConsumptionPage.qml", -1, T::slideRight, true,
         [](const RouteInput &input) -> std::optional<QVariantMap> {
             return QVariantMap{{QStringLiteral("packageId"), textOr(input.extra, QStringLiteral(""))}};
         }},
        {"/bluetooth-test", "bluetoothTest", "JieliNativeTestPage", "features/diagnostics/pages/JieliNativeTestPage.qml", -1, T::slideRight, true, none},
        {"/rcsp-test", "rcspTest", "JieliRcspTestPage", "features/diagnostics/pages/JieliRcspTestPage.qml", -1, T::slideRight, true, none},
        {"/device-send", "deviceSend", "DeviceSendPage", "features/device/pages/DeviceSendPage.qml", -1, T::slideBottom, true,
         [](const RouteInput &input) -> std::optional<QVariantMap> {
             const QVariantMap map = mapOf(input.extra);
             return QVariantMap{
                 {QStringLiteral("filePath"), textOr(map.value(QStringLiteral("filePath")), QStringLiteral(""))},
                 {QStringLiteral("fileName"), textOr(map.value(QStringLiteral("fileName")), QStringLiteral(""))},
             };
         }},
        {"/device-manage", "deviceManage", "DeviceManagePage", "features/device/pages/DeviceManagePage.qml", -1, T::slideRight, true,
         [](const RouteInput &input) -> std::optional<QVariantMap> {
             const QVariantMap map = mapOf(input.extra);
             // Only a loudspeaker connection will do.
             const QVariant service = map.value(QStringLiteral("rcspService"));
             // The type is checked before value<QObject *>() is called, so other values are
             // refused without conversion. inherits() also accepts subclasses of JieliRcspService.
             if (!service.metaType().flags().testFlag(QMetaType::PointerToQObject))
                 return std::nullopt;
             const QObject *connection = service.value<QObject *>();
             if (!connection || !connection->inherits("JieliRcspService"))
                 return std::nullopt;
             return QVariantMap{
                 {QStringLiteral("rcspService"), service},
                 {QStringLiteral("deviceDisplayName"), textOrNone(map.value(QStringLiteral("deviceDisplayName")))},
                 {QStringLiteral("vid"), intOrZero(map.value(QStringLiteral("vid")))},
                 {QStringLiteral("pid"), intOrZero(map.value(QStringLiteral("pid")))},
             };
         }},
        {"/device-bind", "deviceBind", "ScanBindPage", "features/device/pages/ScanBindPage.qml", -1, T::slideRight, true,
         [](const RouteInput &input) -> std::optional<QVariantMap> {
             const QVariantMap map = mapOf(input.extra);
             // A missing or malformed list becomes an empty list, not a refusal.
             return QVariantMap{{QStringLiteral("boundDeviceIds"), uniqueTexts(map.value(QStringLiteral("boundDeviceIds")))}};
         }},
        {"/select-works", "selectWorks", "SelectWorksPage", "features/device/pages/SelectWorksPage.qml", -1, T::slideRight, true, none},
        {"/template-search", "templateSearch", "TemplateSearchPage",
         "features/template/pages/TemplateSearchPage.qml", -1, T::none, true, none},
    };
    // Route names that get openFromService set; each of them must match a name in the table above.
    static const QStringList openFromService{
        QStringLiteral("home"),        QStringLiteral("works"),       QStringLiteral("deviceList"),
        QStringLiteral("profile"),     QStringLiteral("templates"),   QStringLiteral("templateSearch"),
        QStringLiteral("dubbing"),     QStringLiteral("help"),        QStringLiteral("talliboxHelp"),
        QStringLiteral("markdown"),    QStringLiteral("purchasePackage"), QStringLiteral("myPackage"),
        QStringLiteral("orderRecord"), QStringLiteral("myWorks"),     QStringLiteral("myDrafts"),
        QStringLiteral("settings"),    QStringLiteral("about"),       QStringLiteral("feedback"),
    };
    for (RouteDefinition &route : routes) {
        route.openFromService = openFromService.contains(route.name);
        // The two template routes get answerOpens set to "dubbing"; every other route keeps its
        // default.
        if (route.name == QLatin1String("templates") || route.name == QLatin1String("templateSearch"))
            route.answerOpens = QStringLiteral("dubbing");
        // The editor's state is one for the run: a second editor would reset the first's under it.
        route.onlyOneOnStack = route.name == QLatin1String("dubbing");
    }
    return routes;
}

ParsedLocation parseLocation(const QString &location)
{
    ParsedLocation parsed;
    // The fragment is cut first, so a '?' after '#' is not read as a query. For example,
    // "/a/?x=1#y" gives the path "/a" and the query {x: "1"}.
    QString rest = location.section(u'#', 0, 0);
    const qsizetype queryStart = rest.indexOf(u'?');
    parsed.path = queryStart < 0 ? rest : rest.left(queryStart);
    // Trailing slashes are trimmed, but a lone "/" is kept as the root path.
    while (parsed.path.size() > 1 && parsed.path.endsWith(u'/'))
        parsed.path.chop(1);
    if (queryStart < 0)
        return parsed;
    const QString query = rest.mid(queryStart + 1);
    // Empty items are skipped, as are items like "=v" that have no key. "flag" becomes a key with
    // an empty value, and a repeated key keeps its last value because QMap::insert replaces.
    for (const QString &item : query.split(u'&', Qt::SkipEmptyParts)) {
        const qsizetype equals = item.indexOf(u'=');
        if (equals == 0)
            continue;
        if (equals < 0)
            parsed.query.insert(decodeComponent(item), QStringLiteral(""));
        else
            parsed.query.insert(decodeComponent(item.left(equals)), decodeComponent(item.mid(equals + 1)));
    }
    return parsed;
}

std::optional<RouteMatch> matchLocation(const std::vector<RouteDefinition> &routes, const QString &location)
{
    const ParsedLocation parsed = parseLocation(location);
    // A location without a leading slash, including an empty one, matches no route.
    if (!parsed.path.startsWith(u'/'))
        return std::nullopt;
    // "/markdown/x" splits into ["", "markdown", "x"], which has the same count as the pattern
    // "/markdown/:name", so the route is compared.
    const QStringList segments = parsed.path.split(u'/');
    for (const RouteDefinition &route : routes) {
        const QStringList pattern = route.path.split(u'/');
        if (pattern.size() != segments.size())
            continue;
        RouteMatch match;
        bool matches = true;
        // The loop stops at the first segment that does not match. Parameters collected before
        // that are dropped along with the discarded match.
        for (qsizetype i = 0; i < pattern.size() && matches; ++i) {
            if (pattern[i].startsWith(u':')) {
                // An empty segment never fills a ':' parameter.
                matches = !segments[i].isEmpty();
                match.input.pathParameters.insert(pattern[i].mid(1), decodeComponent(segments[i]));
            } else {
                matches = pattern[i] == segments[i];
            }
        }
        if (matches) {
            match.route = &route;
            // Only the query and path parameters are filled here; the extra value is left for the
            // caller.
            match.input.query = parsed.query;
            return match;
        }
    }
    return std::nullopt;
}

std::optional<QString> buildLocation(const RouteDefinition &route, const QMap<QString, QString> &pathParameters,
                                     const QMap<QString, QString> &query)
{
    QStringList segments = route.path.split(u'/');
    for (QString &segment : segments) {
        if (!segment.startsWith(u':'))
            continue;
        // A parameter that is absent or empty gives no location at all.
        const QString value = pathParameters.value(segment.mid(1));
        if (value.isEmpty())
            return std::nullopt;
        // The value is encoded so that it stays one segment: "a/b" is written as "a%2Fb".
        segment = encodeComponent(value);
    }
    QString location = segments.join(u'/');
    QStringList items;
    // QMap iterates in key order, so items come out sorted: {b: "2", a: "1"} gives "?a=1&b=2". An
    // empty value is written as "key=", which parseLocation reads back as an empty value.
    for (auto it = query.begin(); it != query.end(); ++it)
        items << encodeComponent(it.key()) + u'=' + encodeComponent(it.value());
    // With an empty query map, no '?' is added.
    if (!items.isEmpty())
        location += u'?' + items.join(u'&');
    return location;
}
