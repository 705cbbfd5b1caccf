/*
 * Keeps one set of session parameters on the running Qt application and holds the text rules that
 * fill it. current() finds or creates the holder, and storeHostStrings() copies the host's eight
 * strings into the structure it is given, passing the filter through extractFilter() and the
 * version through splitClientVersion(). The parsing functions keep no state of their own, whereas
 * the parameters are shared by whoever calls current(), which needs the Qt application to exist
 * first.
 */
#include "host/session.h"

#include <QChar>
#include <QCoreApplication>

#include <stdexcept>

namespace session {

namespace {

// The owner of the session's parameters: a child of the application object.
class SessionHolder : public QObject {
public:
    explicit SessionHolder(QObject* parent) : QObject(parent) { setObjectName(QStringLiteral("ZorSession")); }
    Parameters parameters;
};

}  // namespace

Parameters& current() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) throw std::logic_error("session::current(): no Qt application, so no session");
    // A host that links this library too has a holder of its own type: each finds its own.
    for (QObject* child : app->children())
        if (auto* holder = dynamic_cast<SessionHolder*>(child)) return holder->parameters;
    // The application is the holder's parent and deletes it, so the returned reference must not be
    // kept beyond the application's life.
    return (new SessionHolder(app))->parameters;
}

QString trimBlanks(const QString& s) {
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e && s.at(b).unicode() <= u' ') ++b;
    while (e > b && s.at(e - 1).unicode() <= u' ') --e;
    // For a text of blanks alone the first loop moves b up to e, the second does not run, and the
    // result is empty.
    return s.mid(b, e - b);
}

QString extractFilter(const QString& text) {
    constexpr QChar kBlank = u' ';
    constexpr QChar kQuote = u'"';

    QString s = text;
    QStringList items;
    // Each pass takes one item off the front of s. With 1 "AND A = 2" the blank ends the item 1,
    // then the quote yields AND A = 2, which becomes the result. Without quotes the same condition
    // would fall apart into AND, A, = and 2.
    while (!trimBlanks(s).isEmpty()) {
        QString token;
        bool scanned = false;
        for (qsizetype i = 0; i < s.size(); ++i) {
            const QChar c = s.at(i);
            if (c != kBlank && c != kQuote) token.append(c);
            // The second test ends the last word, which has no blank after it.
            if (c == kBlank || trimBlanks(token) == trimBlanks(s)) {
                items.append(trimBlanks(token));
                if (!token.isEmpty()) {
                    const qsizetype at = s.indexOf(token);
                    if (at >= 0) s.remove(at, token.size());
                }
                s = trimBlanks(s);
                scanned = true;
                break;
            }
            if (c == kQuote) {
                s.remove(0, 1);
                const qsizetype q = s.indexOf(kQuote);
                token = q >= 0 ? s.left(q) : QString();
                items.append(trimBlanks(token));
                if (q >= 0) s = s.mid(q + 1);
                s = trimBlanks(s);
                scanned = true;
                break;
            }
        }
        // Every scan of a non-blank text ends in one of the two cases above;
        // should it not, stop rather than scan the same text again.
        if (!scanned) break;
    }

    QString result;
    for (const QString& item : items)
        if (item.toUpper().startsWith(QStringLiteral("AND"))) result = item;
    return result;
}

ClientVersion splitClientVersion(const QString& text) {
    ClientVersion r;
    const qsizetype first = text.indexOf(u';');
    if (first < 0) {
        r.version = text;
        return r;
    }
    r.version = text.left(first);
    const qsizetype second = text.indexOf(u';', first + 1);
    // For "7.1;0305;x" first is 3 and second is 8, so the date takes 8 - 3 - 1 = 4 characters,
    // "0305".
    r.date = second < 0 ? text.mid(first + 1) : text.mid(first + 1, second - first - 1);
    return r;
}

int userTypePosition(const QString& profile) {
    // The order of the letters decides, not their place in the text: "12AC" gives 4 for the C
    // although the A comes earlier.
    for (QChar letter : {QChar(u'C'), QChar(u'D'), QChar(u'A')}) {
        const qsizetype at = profile.indexOf(letter);
        if (at >= 0) return int(at) + 1;
    }
    return 0;
}

void storeHostStrings(Parameters& p, const QString (&h)[8]) {
    // h[0] is host string 2, h[7] host string 9.
    p.gStServidor = h[2];
    p.gStUsuario = h[3];
    p.gStClaveHost = h[4];
    p.gStEmprUsua = h[5];
    p.gStFiltro = h[6];
    p.gStSesion = h[1];
    // A blank filter is stored as passed; any other is replaced by its AND item, or by an empty
    // text when it has none.
    if (!trimBlanks(p.gStFiltro).isEmpty()) p.gStFiltro = extractFilter(p.gStFiltro);
    p.gStProtocolo = h[0];
    p.gStServerGUID = QString::fromUtf16(kServerGUID);
    p.gStServerName = QString::fromUtf16(kServerName);
    p.gStServerGUIDNet = QString::fromUtf16(kServerGUIDNet);
    p.gStServerNameNet = QString::fromUtf16(kServerNameNet);
    p.gStPublicKeyToken = QString::fromUtf16(kPublicKeyToken);
    const ClientVersion v = splitClientVersion(h[7]);
    p.gStVersionCliente = v.version;
    p.gStFechaCliente = v.date;
}

}  // namespace session
