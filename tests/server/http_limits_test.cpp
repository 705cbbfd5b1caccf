// What the HTTP front end refuses in a request's head, before any worker or
// the application sees it: a table of attacks and the refusal each meets.
#include "http_limits.h"

#include <gtest/gtest.h>

#include <string>

using zorsrv::http::Head;
using zorsrv::http::Limits;
using zorsrv::http::parseHead;

namespace {

// Each header brings its line break in front, so the result can be joined directly to a request
// line and ends without one, like the other heads in these tests.
std::string manyHeaders(int n) {
    std::string h;
    for (int i = 0; i < n; ++i) h += "\r\nX-H" + std::to_string(i) + ": v";
    return h;
}

TEST(HttpHead, EveryMalformedOrSmugglingHeadIsRefusedWithItsStatus) {
    Limits limits;
    // Low limits let short strings go past them. The 21 headers of the count case add up to only
    // 200 bytes, far below 2048, so it is their number that gets refused and not their size.
    limits.maxBody = 4096;
    limits.maxHeaders = 20;
    limits.maxHeaderBytes = 2048;
    const std::string post = "POST /v1/menu/login HTTP/1.1\r\nHost: x";
    const std::string json = "\r\nContent-Type: application/json";
    struct Case {
        const char* what;
        std::string head;
        // The HTTP status of the refusal, or 0 when the head is accepted.
        int status;
        const char* text;  // part of the message
    };
    // Most refused heads differ from a good one in one point, so the status shows which check met
    // them. Of the oversized lengths, 99999999999 fits in 64 bits and is simply too big (413),
    // while the 24-digit one cannot be read as a number (400). Two equal Content-Length headers
    // are refused just like two different ones. The control character's literal is split because
    // "\x01b" would be read as a single longer escape.
    const Case cases[] = {
        {"a JSON log-in", post + json + "\r\nContent-Length: 20", 0, ""},
        {"JSON with its charset", post + "\r\nContent-Type: Application/JSON; charset=utf-8\r\nContent-Length: 2", 0, ""},
        {"a health check", "GET /v1/health HTTP/1.1\r\nHost: x", 0, ""},
        {"a plain-text body a web page can post", post + "\r\nContent-Type: text/plain\r\nContent-Length: 20", 415, "JSON"},
        {"a form body", post + "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: 20", 415, "JSON"},
        {"a POST without Content-Type", post + "\r\nContent-Length: 20", 415, "JSON"},
        {"JSON in disguise", post + "\r\nContent-Type: application/jsonp\r\nContent-Length: 2", 415, "JSON"},
        {"a declared body past the limit", post + json + "\r\nContent-Length: 99999999999", 413, "tamaño máximo"},
        {"a length past 64 bits", post + json + "\r\nContent-Length: 999999999999999999999999", 400, "Content-Length"},
        {"two Content-Length", post + json + "\r\nContent-Length: 5\r\nContent-Length: 5", 400, "más de un Content-Length"},
        {"two lengths that differ", post + json + "\r\nContent-Length: 5\r\nContent-Length: 50", 400, "más de un Content-Length"},
        {"a signed length", post + json + "\r\nContent-Length: +5", 400, "Content-Length"},
        {"a length list", post + json + "\r\nContent-Length: 5, 5", 400, "Content-Length"},
        {"Transfer-Encoding with Content-Length", post + json + "\r\nTransfer-Encoding: chunked\r\nContent-Length: 5", 400,
         "Transfer-Encoding junto con Content-Length"},
        {"Transfer-Encoding alone", post + json + "\r\nTransfer-Encoding: chunked", 411, "Content-Length"},
        {"a folded header line", post + json + "\r\nContent-Length: 5\r\n X-Folded: y", 400, "encabezado inválido"},
        {"a header name with a blank", post + json + "\r\nContent Length: 5", 400, "encabezado inválido"},
        {"a header without a colon", post + json + "\r\nContent-Length 5", 400, "encabezado inválido"},
        {"a control character in a value", post + json + "\r\nX-A: a\x01"
                                                         "b",
         400, "encabezado inválido"},
        {"too many headers", "GET /v1/health HTTP/1.1" + manyHeaders(21), 431, "encabezados"},
        {"headers past the size limit", "GET /v1/health HTTP/1.1\r\nX-Big: " + std::string(3000, 'a'), 431, "tamaño máximo"},
        {"another HTTP version", "GET /v1/health HTTP/2.0", 505, "Versión"},
        {"a request line with extra parts", "GET /v1/health HTTP/1.1 extra", 400, "línea de solicitud"},
        {"a target that is not a path", "GET http://x/v1/health HTTP/1.1", 400, "línea de solicitud"},
        {"an unknown expectation", post + json + "\r\nContent-Length: 2\r\nExpect: 200-ok", 417, "Expectativa"},
    };
    for (const auto& c : cases) {
        // Adds the case's description to any failure inside the loop, since the checks print only
        // the message.
        SCOPED_TRACE(c.what);
        Head head;
        const auto r = parseHead(c.head, limits, head);
        EXPECT_EQ(r.status, c.status) << r.message;
        EXPECT_NE(r.message.find(c.text), std::string::npos) << r.message;
    }
}

TEST(HttpHead, KeepAliveFollowsTheVersionAndTheConnectionHeader) {
    Limits limits;
    struct Case {
        std::string head;
        bool keep;
    };
    // HTTP/1.1 keeps the connection open unless told to close it, and HTTP/1.0 does the opposite.
    // The last case also needs the value to be compared without regard to capitals.
    const Case cases[] = {
        {"GET /v1/health HTTP/1.1\r\nHost: x", true},
        {"GET /v1/health HTTP/1.1\r\nConnection: close", false},
        {"GET /v1/health HTTP/1.0", false},
        {"GET /v1/health HTTP/1.0\r\nConnection: Keep-Alive", true},
    };
    for (const auto& c : cases) {
        Head head;
        // The result converts to true when the head is refused. ASSERT, because keepAlive is only
        // worth checking after a successful parse.
        ASSERT_FALSE(parseHead(c.head, limits, head)) << c.head;
        EXPECT_EQ(head.keepAlive, c.keep) << c.head;
    }
    Head head;
    ASSERT_FALSE(parseHead("POST /v1/x?a=1 HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: 12\r\nX-Zor-Session:  abc ", limits, head));
    EXPECT_EQ(head.contentLength, 12u);
    // The name is found in lower case although it was sent with capitals, and the blanks around
    // the value are gone.
    EXPECT_EQ(head.header("x-zor-session"), "abc");
    // The target keeps its query string, so whoever matches paths has to split it off.
    EXPECT_EQ(head.target, "/v1/x?a=1");
}

TEST(HttpHead, SettingsAreCheckedAndUnknownKeysLeftToTheCaller) {
    Limits l;
    // applyKey has three outcomes: true when the key is a limit and was stored, false when it does
    // not know the key, and an exception when it knows the key but rejects the value.
    EXPECT_TRUE(zorsrv::http::applyKey(l, "keep-alive-ms", "200"));
    EXPECT_EQ(l.keepAliveMs, 200);
    EXPECT_TRUE(zorsrv::http::applyKey(l, "max-answer", "1048576"));
    EXPECT_EQ(l.maxAnswer, 1048576u);
    // Zero is a valid value for this key, yet max-headers refuses it below, so the lowest value
    // allowed depends on the key.
    EXPECT_TRUE(zorsrv::http::applyKey(l, "max-connections-per-address", "0"));
    // False and not an exception, so the caller can tell a setting that belongs elsewhere from a
    // bad value.
    EXPECT_FALSE(zorsrv::http::applyKey(l, "port", "1"));
    // The whole text must be a number: "5s" is rejected instead of being read as 5.
    EXPECT_THROW(zorsrv::http::applyKey(l, "keep-alive-ms", "5s"), std::runtime_error);
    EXPECT_THROW(zorsrv::http::applyKey(l, "max-headers", "0"), std::runtime_error);
}

}  // namespace
