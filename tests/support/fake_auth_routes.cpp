/*
 * Serves sign-in, profile, identity, feedback, package, consumption and track-event routes on a
 * FakeService from an in-memory table of accounts. install attaches at most one FakeAuthRoutes as
 * a direct child of the service and registers handlers bound to its member functions. account()
 * creates an entry the first time a user is named, so any route can add users. Sign-in by phone or
 * wechat code issues token pairs through the service. The two listing routes share cursor paging
 * in which the cursor is an offset. Tests read the recorded feedback and track events and can save
 * and restore accounts as JSON.
 */
#include "support/fake_auth_routes.h"

#include "support/fake_service.h"
#include "utils/logger.h"

#include <QJsonArray>

#include <algorithm>
#include <optional>

namespace {
QString text(const FakeRequest &request, const char *key)
{
    // An absent or non-string value yields an empty string; callers that must tell absent from
    // empty use hasText.
    const QJsonValue value = request.json.toObject().value(QLatin1String(key));
    return value.isString() ? value.toString() : QString();
}

bool hasText(const FakeRequest &request, const char *key)
{
    return request.json.toObject().value(QLatin1String(key)).isString();
}

FakeReply ok(const QJsonValue &body = QJsonObject{})
{
    return FakeReply::json(200, body);
}

FakeReply missing(const char *key)
{
    return FakeReply::apiError(QStringLiteral("invalid_request_error"), QStringLiteral("%1 is required").arg(key));
}

// Cursor paging over `total` items: the cursor is the offset of the next page.
struct Page {
    int from = 0;
    int to = 0;
    QJsonObject pagination;
};

// page_size defaults to 20 and must be 1 to 100, and the cursor defaults to 0 and must not be
// negative; non-numeric text fails. With 45 items, size 20 and cursor "20", the page is 20 to 40
// and next_cursor is "40". Cursor "40" gives 40 to 45 and a null next_cursor. Cursor "60" gives an
// empty page at 45.
std::optional<Page> page(const FakeRequest &request, int total)
{
    bool sizeOk = true;
    const int size = request.hasQuery(QStringLiteral("page_size"))
        ? request.queryValue(QStringLiteral("page_size")).toInt(&sizeOk)
        : 20;
    bool cursorOk = true;
    const int from = request.hasQuery(QStringLiteral("next_cursor"))
        ? request.queryValue(QStringLiteral("next_cursor")).toInt(&cursorOk)
        : 0;
    if (!sizeOk || !cursorOk || size < 1 || size > 100 || from < 0)
        return std::nullopt;
    Page p;
    p.from = std::min(from, total);
    p.to = std::min(from + size, total);
    p.pagination = {{"type", "cursor"},
                    {"page_size", size},
                    {"next_cursor", p.to < total ? QJsonValue(QString::number(p.to)) : QJsonValue(QJsonValue::Null)}};
    return p;
}
} // namespace

FakeAuthRoutes *FakeAuthRoutes::install(FakeService &service)
{
    // The lookup covers direct children only, so a second install returns the same object and no
    // route is registered twice.
    if (FakeAuthRoutes *existing = of(service))
        return existing;
    // Parented to the service, which deletes it.
    auto *routes = new FakeAuthRoutes(service);
    routes->registerRoutes();
    return routes;
}

FakeAuthRoutes *FakeAuthRoutes::of(FakeService &service)
{
    return service.findChild<FakeAuthRoutes *>(QString(), Qt::FindDirectChildrenOnly);
}

FakeAuthRoutes::FakeAuthRoutes(FakeService &service) : QObject(&service), m_service(service) {}

FakeAuthRoutes::Account &FakeAuthRoutes::account(const QString &user)
{
    // Every read through this, such as profile, adds an account for the user it is asked about.
    auto it = m_accounts.find(user);
    if (it == m_accounts.end()) {
        Account fresh;
        fresh.user = user;
        // agencyByDefault is read only at creation, so changing it later leaves existing accounts
        // as they are.
        fresh.agency = agencyByDefault;
        it = m_accounts.insert(user, fresh);
    }
    return *it;
}

QJsonArray FakeAuthRoutes::accountsJson() const
{
    QJsonArray out;
    for (const Account &a : m_accounts) {
        out.append(QJsonObject{{"user", a.user},       {"phone", a.phone},   {"nick_name", a.nickName},
                               {"quota", a.quota},     {"agency", a.agency}, {"wechat", a.wechat},
                               {"packages", a.packages}});
    }
    return out;
}

// Entries without a user are skipped. Quota, agency, wechat and packages keep their current values
// when a field is absent or of the wrong type, but phone and nick name become empty when absent.
void FakeAuthRoutes::restoreAccounts(const QJsonArray &saved)
{
    for (const QJsonValue &value : saved) {
        const QJsonObject o = value.toObject();
        const QString user = o.value(QStringLiteral("user")).toString();
        if (user.isEmpty())
            continue;
        Account &a = account(user);
        a.phone = o.value(QStringLiteral("phone")).toString();
        a.nickName = o.value(QStringLiteral("nick_name")).toString();
        a.quota = o.value(QStringLiteral("quota")).toInteger(a.quota);
        a.agency = o.value(QStringLiteral("agency")).toBool(a.agency);
        a.wechat = o.value(QStringLiteral("wechat")).toBool(a.wechat);
        a.packages = o.value(QStringLiteral("packages")).toInt(a.packages);
    }
}

// Gives an empty string when no account has the phone.
QString FakeAuthRoutes::userOfPhone(const QString &phone) const
{
    for (const Account &a : m_accounts) {
        if (a.phone == phone)
            return a.user;
    }
    return {};
}

void FakeAuthRoutes::registerRoutes()
{
    // Wraps a member-function pointer in a callable that captures this, so each route runs on this
    // object.
    auto bind = [this](FakeReply (FakeAuthRoutes::*handler)(const FakeRequest &)) {
        return [this, handler](const FakeRequest &request) { return (this->*handler)(request); };
    };
    m_service.route("POST", QStringLiteral("/api/v1/auth/send-code"), bind(&FakeAuthRoutes::sendCode));
    m_service.route("POST", QStringLiteral("/api/v1/auth/login"), bind(&FakeAuthRoutes::login));
    m_service.route("POST", QStringLiteral("/api/v1/auth/bind-phone"), bind(&FakeAuthRoutes::bindPhone));
    m_service.route("POST", QStringLiteral("/api/v1/auth/logout"), [](const FakeRequest &) { return ok(); });
    m_service.route("GET", QStringLiteral("/api/v1/users/profile"), bind(&FakeAuthRoutes::profile));
    m_service.route("GET", QStringLiteral("/api/v1/user/identities"), bind(&FakeAuthRoutes::identities));
    m_service.route("POST", QStringLiteral("/api/v1/users/feedback"), [this](const FakeRequest &request) {
        if (!hasText(request, "content"))
            return missing("content");
        feedback.append(text(request, "content"));
        return ok();
    });
    m_service.route("GET", QStringLiteral("/api/v1/dubbing-packages"), bind(&FakeAuthRoutes::packages));
    m_service.route("GET", QStringLiteral("/api/v1/dubbing-packages/consumptions"),
                    bind(&FakeAuthRoutes::consumptions));
    m_service.route("GET", QStringLiteral("/api/v1/config/popups"), [](const FakeRequest &) { return ok(QJsonArray{}); });
    m_service.route("GET", QStringLiteral("/api/v1/config/upgrade"), [](const FakeRequest &) {
        return ok(QJsonObject{{"has_update", false}, {"force_update", false}});
    });
    // The whole JSON body is kept, in arrival order.
    m_service.route("POST", QStringLiteral("/api/v1/ads/track-event"), [this](const FakeRequest &request) {
        if (!hasText(request, "event_type"))
            return missing("event_type");
        trackEvents.append(request.json.toObject());
        return ok();
    });
}

FakeReply FakeAuthRoutes::sendCode(const FakeRequest &request)
{
    // An absent phone and an empty one give the same error.
    if (!hasText(request, "phone_num") || text(request, "phone_num").isEmpty())
        return missing("phone_num");
    // The cooldown check comes before the counter, so codesSent counts accepted sends only.
    if (m_cooldown)
        return FakeReply::apiError(QStringLiteral("sms_send_cooldown"));
    ++codesSent;
    appLog().console(QStringLiteral("dev-service"), QStringLiteral("SMS code for %1 (%2): %3")
                                                        .arg(text(request, "phone_num"), text(request, "purpose"),
                                                             QLatin1String(devCode)));
    return ok(QJsonObject{{"resend_after", 60}, {"code_length", 6}, {"expire_in", 300}});
}

// phone_binding_required is always false on this path.
FakeReply FakeAuthRoutes::tokensFor(const QString &user, bool isNewUser)
{
    const auto [access, refresh] = m_service.issueTokenPair(user);
    return ok(QJsonObject{{"access_token", access},
                          {"refresh_token", refresh},
                          {"is_new_user", isNewUser},
                          {"phone_binding_required", false}});
}

FakeReply FakeAuthRoutes::login(const FakeRequest &request)
{
    const QString type = text(request, "identity_type");
    const QString code = text(request, "code");
    // An unknown phone creates user "u" plus the phone, e.g. 13800000000 becomes "u13800000000"
    // with is_new_user true; a later login with that phone finds it and gives false.
    if (type == QLatin1String("phone")) {
        const QString phone = text(request, "identifier");
        if (phone.isEmpty())
            return missing("identifier");
        if (code != QLatin1String(devCode))
            return FakeReply::apiError(QStringLiteral("auth_verification_code_invalid"));
        QString user = userOfPhone(phone);
        const bool isNew = user.isEmpty();
        if (isNew) {
            user = QStringLiteral("u") + phone;
            account(user).phone = phone;
        }
        return tokensFor(user, isNew);
    }
    if (type == QLatin1String("wechat")) {
        if (code == QLatin1String("wx-pending")) {
            // Each pending login raises m_serial, so the first gives "pending-1"; bindPhone checks
            // only that the token is a key here.
            const QString pending = QStringLiteral("pending-%1").arg(++m_serial);
            m_pending.insert(pending, QStringLiteral("wx-openid-%1").arg(m_serial));
            return ok(QJsonObject{{"pending_token", pending}, {"phone_binding_required", true}});
        }
        if (code == QLatin1String("wx-ok")) {
            const QString user = QStringLiteral("wx-user");
            // isNew is taken before account() creates the user; in the other order it would always
            // be false.
            const bool isNew = !hasAccount(user);
            account(user).wechat = true;
            return tokensFor(user, isNew);
        }
        return FakeReply::apiError(QStringLiteral("auth_verification_code_invalid"));
    }
    return FakeReply::apiError(QStringLiteral("invalid_request_error"), QStringLiteral("unknown identity_type"));
}

FakeReply FakeAuthRoutes::bindPhone(const FakeRequest &request)
{
    const QString phone = text(request, "phone");
    if (phone.isEmpty())
        return missing("phone");
    // A present pending_token selects the pending path even when it is empty. The checks run in
    // order: token known, then caller signed in, then code.
    const bool withPending = hasText(request, "pending_token");
    if (withPending && !m_pending.contains(text(request, "pending_token")))
        return FakeReply::apiError(QStringLiteral("auth_pending_token_invalid"));
    if (!withPending && request.user.isEmpty())
        return FakeReply::apiError(QStringLiteral("authentication_error"));
    if (text(request, "code") != QLatin1String(devCode))
        return FakeReply::apiError(QStringLiteral("auth_verification_code_invalid"));

    const QString owner = userOfPhone(phone);
    if (!withPending) {
        // Rebinding one's own phone succeeds; only a phone held by another user fails. The
        // service's needs-phone mark is then cleared.
        if (!owner.isEmpty() && owner != request.user)
            return FakeReply::apiError(QStringLiteral("auth_phone_already_bound"));
        account(request.user).phone = phone;
        m_service.markNeedsPhone(request.user, false);
        return ok();
    }
    // A phone held by a wechat-linked account is refused, while one held by a phone-only account
    // gains wechat on that same account.
    if (!owner.isEmpty() && account(owner).wechat)
        return FakeReply::apiError(QStringLiteral("auth_phone_already_bound"));
    // The token is removed only after every check has passed, so a failed attempt can retry with
    // it.
    m_pending.remove(text(request, "pending_token"));
    const bool isNew = owner.isEmpty();
    const QString user = isNew ? QStringLiteral("u") + phone : owner;
    Account &a = account(user);
    a.phone = phone;
    a.wechat = true;
    const auto [access, refresh] = m_service.issueTokenPair(user);
    return ok(QJsonObject{{"access_token", access}, {"refresh_token", refresh}, {"is_new_user", isNew}});
}

FakeReply FakeAuthRoutes::profile(const FakeRequest &request)
{
    const Account &a = account(request.user);
    // The fallback nick is the prefix plus the last four digits of the phone, e.g. 13800000000
    // gives the prefix plus "0000"; with no phone it is the prefix alone.
    const QString nick = a.nickName.isEmpty() ? QStringLiteral("用户") + a.phone.right(4) : a.nickName;
    return ok(QJsonObject{
        {"open_id", QStringLiteral("open-") + a.user},
        {"nick_name", nick},
        {"avatar", avatarPath.isEmpty()               ? QJsonValue(QJsonValue::Null)
                    : avatarPath.startsWith(u'/') ? QJsonValue(m_service.url(avatarPath).toString())
                                                 : QJsonValue(avatarPath)},
        {"phone_num", a.phone.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(a.phone)},
        {"invite_code", QStringLiteral("INV-") + a.user.toUpper()},
        {"available_dubbings", a.quota},
        {"is_agency", a.agency},
    });
}

FakeReply FakeAuthRoutes::identities(const FakeRequest &request)
{
    QStringList wanted;
    // Repeated provider parameters add up; with none, every identity is listed.
    for (const auto &[key, value] : request.query) {
        if (key == QLatin1String("provider"))
            wanted.append(value);
    }
    const Account &a = account(request.user);
    QJsonArray list;
    auto add = [&](const QString &provider, const QString &identifier) {
        if (wanted.isEmpty() || wanted.contains(provider))
            list.append(QJsonObject{{"provider", provider}, {"identifier", identifier}});
    };
    if (!a.phone.isEmpty())
        add(QStringLiteral("phone"), a.phone);
    if (a.wechat)
        add(QStringLiteral("wechat"), QStringLiteral("wx-") + a.user);
    return ok(QJsonObject{{"identities", list}});
}

FakeReply FakeAuthRoutes::packages(const FakeRequest &request)
{
    const Account &a = account(request.user);
    const std::optional<Page> p = page(request, a.packages);
    if (!p)
        return FakeReply::apiError(QStringLiteral("invalid_request_error"), QStringLiteral("bad paging"));
    QJsonArray data;
    for (int i = p->from; i < p->to; ++i) {
        // Only the first package is free; remain_count falls by 10 per index, so index 3 has 70
        // left.
        const bool gift = i == 0;
        data.append(QJsonObject{
            {"id", QStringLiteral("pkg-%1").arg(i + 1)},
            {"price", gift ? 0 : 990},
            {"total_count", 100},
            {"remain_count", 100 - 10 * i},
            {"start_at", "2026-01-01T00:00:00Z"},
            {"expire_at", "2027-01-01T00:00:00Z"},
            {"status", "active"},
        });
    }
    return ok(QJsonObject{{"data", data}, {"pagination", p->pagination}});
}

FakeReply FakeAuthRoutes::consumptions(const FakeRequest &request)
{
    const QString package = request.queryValue(QStringLiteral("user_package_id"));
    if (package.isEmpty())
        return FakeReply::apiError(QStringLiteral("invalid_request_error"), QStringLiteral("user_package_id is required"));
    // Every package has the same number of consumptions, m_consumptions; only the ids differ, e.g.
    // package "pkg-1" at index 0 gives "pkg-1-c1", "work-1" and text_length 120.
    const std::optional<Page> p = page(request, m_consumptions);
    if (!p)
        return FakeReply::apiError(QStringLiteral("invalid_request_error"), QStringLiteral("bad paging"));
    QJsonArray data;
    for (int i = p->from; i < p->to; ++i) {
        data.append(QJsonObject{
            {"id", QStringLiteral("%1-c%2").arg(package).arg(i + 1)},
            {"work_id", QStringLiteral("work-%1").arg(i + 1)},
            {"source_type", "export"},
            {"package_id", package},
            {"text_length", 120 + i},
            {"deducted_count", 1},
            {"created_at", QStringLiteral("2026-01-0%1T09:05:00Z").arg(1 + i % 9)},
        });
    }
    return ok(QJsonObject{{"data", data}, {"pagination", p->pagination}});
}
