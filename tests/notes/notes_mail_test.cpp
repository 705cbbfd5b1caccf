// Mail dispatch of a stored note against a real SMTP server started by the
// test on a free port: STARTTLS and implicit TLS with a certificate made
// here, a sender without mailbox, an unreachable server, a recipient without
// mailbox and a certificate nobody vouches for (the note stays stored); the
// mailbox password with both TLS settings off: STARTTLS when offered, a
// refusal when it is not towards another address than the loopback, a relay
// without log-in, one log-in per dispatch, and a bare listener that records
// every byte the client sends.
#include "notes_support.h"

#include "platform/os/os.h"
#include "platform/rtl/datetime.h"

#include <QDir>
#include <QFile>
#include <QNetworkInterface>
#include <QProcess>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

using namespace notestest;
using notes::TFrmNotas;

namespace {

const QString kPython = QStringLiteral("/usr/bin/python3");
// The folder comes from the build and holds the Python helpers: the mail server, the message
// parser and the bare listener.
const QString kDir = QStringLiteral(ZOR_NOTES_TEST_DIR);

// The machine's first IPv4 address that is not a loopback one (empty when it
// has none): a server there is not reached through the loopback.
QString otherAddress() {
    for (const QHostAddress& a : QNetworkInterface::allAddresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback()) return a.toString();
    return {};
}

// False when the program does not start, does not end within 30 seconds or ends with a code other
// than 0; out is then left untouched.
bool run(const QString& prog, const QStringList& args, QByteArray* out = nullptr) {
    QProcess p;
    p.start(prog, args);
    if (!p.waitForFinished(30000) || p.exitCode() != 0) return false;
    if (out) *out = p.readAllStandardOutput();
    return true;
}

// A case starts the server, writes its port into the settings file, stores a note through the form
// and then reads what the server left in the mail folder. The server comes first because its port
// is known only once it has printed it. Everything lies in a temporary folder of the case's own.
class Correo : public NotesTest {
protected:
    void SetUp() override {
        NotesTest::SetUp();
        ASSERT_TRUE(tmp_.isValid());
        root_ = tmp_.filePath("suite");
        QDir().mkpath(root_ + "/Orvane/Version");
        // Makes the temporary folder the suite's root for this process, so that the Textos.ini
        // written by settings() is the one read. TearDown takes it back.
        os::setSuiteRoot(root_);
        mail_ = tmp_.filePath("mail");
        QDir().mkpath(mail_);
        otra_ = otherAddress();
        // The certificate has to name every address the tests connect to, the machine's other one
        // included, or the client's check of the host would fail there too.
        const QString san = QStringLiteral("subjectAltName=IP:127.0.0.1,DNS:localhost") +
                            (otra_.isEmpty() ? QString() : QStringLiteral(",IP:") + otra_);
        // Makes a self-signed certificate, so the same .pem serves as the server's certificate and
        // as the CA file the client trusts.
        const auto cert = [this, san](const QString& name) {
            return run("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", tmp_.filePath(name + ".key"), "-out",
                                   tmp_.filePath(name + ".pem"), "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", san});
        };
        ASSERT_TRUE(cert("servidor"));
        // A second certificate unrelated to the server's, used as the CA file when the server must
        // not be believed.
        ASSERT_TRUE(cert("otra"));
        // The second name has a space and a non-ASCII letter, so the tests also cover the encoding
        // of attachment names.
        for (const char* n : {"a.txt", "b ñ.txt"}) {
            QFile f(tmp_.filePath(n));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(QByteArray("contenido de ") + n);
        }
    }
    void TearDown() override {
        if (smtp_.state() != QProcess::NotRunning) {
            // The end of its input is what tells the server to finish; it is killed only if it has
            // not done so in 10 seconds.
            smtp_.closeWriteChannel();
            if (!smtp_.waitForFinished(10000)) smtp_.kill();
        }
        os::setSuiteRoot(QString());
        NotesTest::TearDown();
    }
    // The mail server on `host`; with `login` it takes ANA's log-in only and
    // requires one, without it it is a relay.
    int startSmtp(const QString& mode, const QString& host = QStringLiteral("127.0.0.1"), bool login = true) {
        // smtp_ must not be running at this point, since a QProcess does not start a second
        // program while the first one runs.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("ZOR_SMTP_HOST", host);
        smtp_.setProcessEnvironment(env);
        QStringList args{kDir + "/smtp_server.py", mail_, tmp_.filePath("servidor.pem"), tmp_.filePath("servidor.key"), mode};
        if (login) args << "ana@orvane.test"
                        << "clave-ana";
        smtp_.start(kPython, args);
        return portLine(smtp_);
    }
    // Waits for the line that announces the port: "PORT 2525" gives 2525. When the output ends or
    // nothing comes for 20 seconds, the test is marked as failed with the server's error output
    // and the port is 0.
    static int portLine(QProcess& p) {
        while (p.waitForReadyRead(20000)) {
            if (p.canReadLine()) {
                const QByteArray l = p.readLine().trimmed();
                if (l.startsWith("PORT ")) return l.mid(5).toInt();
            }
        }
        ADD_FAILURE() << "the mail server did not start: " << p.readAllStandardError().toStdString();
        return 0;
    }
    // Lets a test with several cases end one server before starting the next; without a running
    // server it does nothing.
    void stopSmtp() {
        if (smtp_.state() == QProcess::NotRunning) return;
        smtp_.closeWriteChannel();
        if (!smtp_.waitForFinished(10000)) smtp_.kill();
    }
    void settings(int port, bool ssl, bool tls, const QString& ca, const QString& host = QStringLiteral("127.0.0.1"),
                  bool relay = false) {
        QFile f(root_ + "/Orvane/Version/Textos.ini");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The port fills %1 first; the second arg() then fills %2 to %6 in one pass, in the order
        // ssl, tls, ca, host, relay, whatever their place in the text. With ssl false, tls true
        // and relay false the file says USEASSL=N, USETLS=S and USEAEXCHANGE=N.
        f.write(QStringLiteral("[CORREO]\r\nSERVIDOR=%5\r\nPORT=%1\r\nUSEASSL=%2\r\nUSETLS=%3\r\nUSEAEXCHANGE=%6\r\nCAFILE=%4\r\n")
                    .arg(port)
                    .arg(ssl ? "S" : "N", tls ? "S" : "N", ca, host, relay ? "S" : "N")
                    .toUtf8());
    }
    // A missing file reads as empty, so a test that must prove a file was not written asks
    // QFile::exists instead.
    QByteArray fileText(const QString& name) {
        QFile f(mail_ + "/" + name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Stores a mailed note of `usuario` to `alterno` with two files.
    void guardarNota(const QString& usuario, const QString& alterno) {
        TFrmNotas f;
        conLista(f, usuario, QString(), QString(), [&](TFrmNotas& w) {
            auto& d = *w.QryGnNotas;
            d.insert();
            d.fieldByName("TEM_NOTA").setAsString("Revisar descuento");
            d.fieldByName("ALE_NOTA").setAsString("S");
            d.fieldByName("FEC_ALER").setAsDateTime(rtl::encodeDate(2030, 5, 6));
            d.fieldByName("COR_ALER").setAsString("S");
            d.fieldByName("USU_ALTE").setAsString(alterno);
            d.fieldByName("DES_NOT3").setAsString("tercera línea");
            d.fieldByName("LIT_NOTA").setAsString("libre");
            // Mail is switched off again for the first post, so the note is not sent while it has
            // no files. The edit after the loop switches it on once both are stored, which gives
            // the single message the tests count.
            d.fieldByName("COR_ALER").setAsString("N");
            d.post();
            for (const char* n : {"a.txt", "b ñ.txt"}) {
                w.QryGnNfile->insert();
                w.QryGnNfile->fieldByName("RUT_FILE").setAsString(tmp_.filePath(n));
                w.QryGnNfile->fieldByName("DES_FILE").setAsString(QStringLiteral("desc ") + n);
                w.QryGnNfile->post();
            }
            d.edit();
            d.fieldByName("COR_ALER").setAsString("S");
            d.post();
        });
        // Checked in the failure cases too: the note and its files are there whatever became of
        // the mail. It expects note 1 and exactly two files, so tests that store several notes
        // empty both tables before each.
        EXPECT_EQ(q("SELECT TEM_NOTA FROM GN_NOTAS WHERE RMT_NOTA = 1"), "Revisar descuento");
        EXPECT_EQ(q("SELECT COUNT(*) FROM GN_NFILE"), "2");
    }
    // Has the n-th message, counted from 1, turned into JSON by the Python helper. Parsing without
    // exceptions gives a discarded value on bad output instead of throwing.
    nlohmann::json received(int n = 1) {
        QByteArray out;
        EXPECT_TRUE(run(kPython, {kDir + "/parse_mail.py", mail_ + QStringLiteral("/%1.eml").arg(n)}, &out));
        return nlohmann::json::parse(out.toStdString(), nullptr, false);
    }
    int messages() { return int(QDir(mail_).entryList({"*.eml"}).size()); }

    QTemporaryDir tmp_;
    QString root_, mail_, otra_;
    QProcess smtp_;
};

void checkMessage(const nlohmann::json& m, const QString& dir) {
    EXPECT_EQ(m["subject"], "Revisar descuento");
    EXPECT_NE(m["from"].get<std::string>().find("ana@orvane.test"), std::string::npos);
    EXPECT_EQ(m["to"], "beto@orvane.test");
    const std::vector<std::string> body = m["body"];
    // The body follows the note: the alert date, the priority (Media, though the note sets none),
    // the filled line with its number, the free text, then the name and description of each file.
    // Names come without the folder, although the note stores full paths.
    const std::vector<std::string> esperado{"", "Fecha: " + rtl::dateTimeToStr(rtl::encodeDate(2030, 5, 6)).toStdString(),
                                            "Prioridad: Media", "", "3: tercera línea", "Texto: ", "libre", "",
                                            "Archivo: a.txt", "desc a.txt", "Archivo: b ñ.txt", "desc b ñ.txt"};
    EXPECT_EQ(body, esperado);
    // ASSERT, because the lines below index into both files.
    ASSERT_EQ(m["files"].size(), 2u);
    EXPECT_EQ(m["files"][0][0], "a.txt");
    EXPECT_EQ(m["files"][0][1], "contenido de a.txt");
    EXPECT_EQ(m["files"][1][0], "b ñ.txt");
    (void)dir;
}

TEST_F(Correo, StartTlsDeliversTheNoteWithItsFiles) {
    const int port = startSmtp("starttls");
    settings(port, false, true, tmp_.filePath("servidor.pem"));
    guardarNota("ANA", "BETO");
    ASSERT_EQ(messages(), 1);
    checkMessage(received(), tmp_.path());
    QFile env(mail_ + "/1.env");
    ASSERT_TRUE(env.open(QIODevice::ReadOnly));
    // The .env file begins with the envelope: sender first, recipient second.
    EXPECT_TRUE(env.readAll().startsWith("ana@orvane.test\nbeto@orvane.test\n"));
}

TEST_F(Correo, ImplicitTlsDeliversTheNote) {
    const int port = startSmtp("implicit");
    // ssl on and tls off: the connection is encrypted from its first byte, with no STARTTLS step.
    settings(port, true, false, tmp_.filePath("servidor.pem"));
    guardarNota("ANA", "BETO");
    ASSERT_EQ(messages(), 1);
    checkMessage(received(), tmp_.path());
}

TEST_F(Correo, SenderWithoutMailboxSendsNothingAndShowsNothing) {
    const int port = startSmtp("starttls");
    settings(port, false, true, tmp_.filePath("servidor.pem"));
    // The server runs and the settings are right, so the only thing that keeps the mail from going
    // out is that CARLA has no mailbox.
    guardarNota("CARLA", "BETO");
    EXPECT_EQ(messages(), 0);
}

TEST_F(Correo, FailuresAreShownAndTheNoteStaysStored) {
    struct Caso {
        const char* nombre;
        bool arrancar;
        const char* certificado;
        const char* alterno;
        QString mensaje;
    };
    const Caso casos[] = {
        {"servidor inalcanzable", false, "servidor.pem", "BETO", QStringLiteral("Imposible conectar con el servidor \"127.0.0.1\"\r")},
        {"certificado ajeno", true, "otra.pem", "BETO", QStringLiteral("Imposible conectar con el servidor \"127.0.0.1\"\r")},
        {"destinatario sin buzón", true, "servidor.pem", "CARLA", QStringLiteral("Error enviando correo electrónico. \r\nESMTPError: ")},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        srv_->execSql("DELETE FROM GN_NFILE; DELETE FROM GN_NOTAS;");
        // Kept when the case starts no server: the first one aims at port 1.
        int port = 1;
        if (c.arrancar) port = startSmtp("starttls");
        // The server presents servidor.pem in each case that starts it; only the CA file varies.
        // With otra.pem the client cannot verify it and reports the same as for an unreachable
        // server.
        settings(port, false, true, tmp_.filePath(c.certificado));
        QString shown;
        // Registered before the note is stored, because the dialog opens during that call. The
        // first 20 characters identify it, for example "Imposible conectar c"; the longer
        // beginning is compared afterwards.
        vcl::ModalHooks::expect(c.mensaje.left(20), [&shown](QWidget*) {});
        guardarNota("ANA", c.alterno);
        const auto texts = vcl::ModalHooks::shownTexts();
        ASSERT_FALSE(texts.isEmpty());
        EXPECT_TRUE(texts.last().startsWith(c.mensaje)) << texts.last().toStdString();
        // The mailbox password must not show up in the text put before the user.
        EXPECT_FALSE(texts.last().contains("clave-ana"));
        EXPECT_EQ(messages(), 0);
        // Ends this case's server so that the next case can start its own with the same process
        // object.
        if (smtp_.state() != QProcess::NotRunning) {
            smtp_.closeWriteChannel();
            smtp_.waitForFinished(10000);
        }
    }
}

// Both TLS settings off (the defaults): STARTTLS as soon as the server
// offers it, even when it would also take the log-in in plain text, and one
// log-in for the dispatch.
TEST_F(Correo, BothSettingsOffUseStartTlsWhenOfferedWithOneLogIn) {
    const int port = startSmtp("offer");
    settings(port, false, false, tmp_.filePath("servidor.pem"));
    guardarNota("ANA", "BETO");
    ASSERT_EQ(messages(), 1);
    checkMessage(received(), tmp_.path());
    const QByteArray env = fileText("1.env");
    // The log-in and its encryption state are recorded together: S means that TLS was already up
    // when the password arrived.
    EXPECT_TRUE(env.contains("AUTH ana@orvane.test\nTLS S\n")) << env.toStdString();
    // Compares the whole file, so a second log-in would add a line and fail.
    EXPECT_EQ(fileText("auth.log"), QByteArray("ana@orvane.test TLS S\n"));
}

TEST_F(Correo, WithoutStartTlsThePasswordGoesOnlyToALoopbackServer) {
    if (otra_.isEmpty()) GTEST_SKIP() << "the machine has no IPv4 address besides the loopback";
    struct Caso {
        const char* nombre;
        QString host;
        bool entrega;
    } const casos[] = {{"another address: refused before the log-in", otra_, false},
                       {"loopback: the log-in in plain text is allowed", QStringLiteral("127.0.0.1"), true}};
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        srv_->execSql("DELETE FROM GN_NFILE; DELETE FROM GN_NOTAS;");
        // A log-in recorded by an earlier case must not count in this one.
        QFile::remove(mail_ + "/auth.log");
        const int port = startSmtp("plain", c.host);
        settings(port, false, false, tmp_.filePath("servidor.pem"), c.host);
        // Only the refused case opens a dialog.
        if (!c.entrega) vcl::ModalHooks::expect(QStringLiteral("Imposible conectar"), [](QWidget*) {});
        guardarNota("ANA", "BETO");
        // Stopped before the folder is looked at, so the server has finished with its files.
        stopSmtp();
        if (c.entrega) {
            EXPECT_EQ(messages(), 1);
            EXPECT_EQ(fileText("auth.log"), QByteArray("ana@orvane.test TLS N\n"));
            QFile::remove(mail_ + "/1.eml");
        } else {
            EXPECT_EQ(messages(), 0);
            EXPECT_FALSE(QFile::exists(mail_ + "/auth.log")) << "a log-in reached the server";
            const QStringList texts = vcl::ModalHooks::shownTexts();
            ASSERT_FALSE(texts.isEmpty());
            const QString& t = texts.last();
            EXPECT_TRUE(t.startsWith(QStringLiteral("Imposible conectar con el servidor \"%1\"\r").arg(otra_))) << t.toStdString();
            // The text has to name what was lacking and both settings that concern it, so that the
            // user can act on it.
            EXPECT_TRUE(t.contains("STARTTLS") && t.contains("USEASSL") && t.contains("USETLS")) << t.toStdString();
            EXPECT_FALSE(t.contains("clave-ana"));
        }
    }
}

TEST_F(Correo, ARelayWithoutLogInWorksWithAndWithoutStartTls) {
    if (otra_.isEmpty()) GTEST_SKIP() << "the machine has no IPv4 address besides the loopback";
    for (const char* mode : {"plain", "starttls"}) {
        SCOPED_TRACE(mode);
        srv_->execSql("DELETE FROM GN_NFILE; DELETE FROM GN_NOTAS;");
        for (const QString& n : QDir(mail_).entryList(QDir::Files)) QFile::remove(mail_ + "/" + n);
        const int port = startSmtp(QString::fromLatin1(mode), otra_, false);
        // relay writes USEAEXCHANGE=S. No password is involved, so even the unencrypted connection
        // to the other address is allowed.
        settings(port, false, false, tmp_.filePath("servidor.pem"), otra_, true);
        guardarNota("ANA", "BETO");
        stopSmtp();
        ASSERT_EQ(messages(), 1);
        const QByteArray env = fileText("1.env");
        // A dash stands for no log-in. Encryption still follows what the server offers: TLS N with
        // "plain", TLS S with "starttls", both settings being off.
        EXPECT_TRUE(env.contains("AUTH -\n")) << env.toStdString();
        EXPECT_TRUE(env.contains(std::string_view(mode) == "plain" ? "TLS N\n" : "TLS S\n")) << env.toStdString();
    }
}

// A bare listener records every byte the client sends. It offers AUTH and
// never STARTTLS.
class Escucha {
public:
    // Returns only once the listener has announced its port, so port() can be used right away; it
    // is 0 if the start failed.
    Escucha(const QString& address, const QString& record) : record_(record) {
        p_.start(kPython, {kDir + "/raw_smtp.py", address, record});
        port_ = portLine();
    }
    // Ends the listener even when a test leaves early. After an explicit stop() it merely reads
    // the record again.
    ~Escucha() { stop(); }
    int port() const { return port_; }
    // Ends the listener once its connections have ended; answers what they sent.
    QByteArray stop() {
        if (p_.state() != QProcess::NotRunning) {
            p_.closeWriteChannel();
            if (!p_.waitForFinished(30000)) p_.kill();
        }
        QFile f(record_);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private:
    int portLine() {
        while (p_.waitForReadyRead(20000))
            if (p_.canReadLine()) {
                const QByteArray l = p_.readLine().trimmed();
                if (l.startsWith("PORT ")) return l.mid(5).toInt();
            }
        ADD_FAILURE() << "the listener did not start: " << p_.readAllStandardError().toStdString();
        return 0;
    }
    QString record_;
    QProcess p_;
    int port_ = 0;
};

// Calls enviarCorreo directly, without form or stored note, so the outcome can be compared with
// the exact bytes that reached the listener.
TEST_F(Correo, NoPasswordCrossesInPlainTextAndOneLogInPerDispatch) {
    notes::MensajeCorreo m;
    m.asunto = QStringLiteral("Revisar");
    m.remitente = QStringLiteral("ana@orvane.test");
    m.destinatario = QStringLiteral("beto@orvane.test");
    m.cuerpo = QStringList{QStringLiteral("texto")};
    const QByteArray clave = "clave-ana";
    // The log-in as AUTH PLAIN composes it: a zero byte, the user, a zero byte, the password. The
    // length is given because the text starts with a zero byte: 1 + 15 + 1 = 17.
    const QByteArray plain = QByteArray("\0ana@orvane.test\0", 17) + clave;
    // The forms in which the password could cross: as it is, inside the PLAIN answer, and alone in
    // base64 as AUTH LOGIN sends it.
    const QByteArray secrets[] = {clave, plain.toBase64(), clave.toBase64()};

    // The last two cases differ only in tls: asking for STARTTLS from a server that does not offer
    // it must fail even on the loopback, while with both settings off the plain log-in is allowed
    // there.
    struct Caso {
        const char* nombre;
        QString host;
        bool ssl, tls;
        bool entrega;
    } const casos[] = {
        {"both off, another address", otra_, false, false, false},
        {"USETLS on, loopback", QStringLiteral("127.0.0.1"), false, true, false},
        {"both off, loopback", QStringLiteral("127.0.0.1"), false, false, true},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        // Passes over this case alone, since the loopback ones can run on any machine.
        if (c.host.isEmpty()) continue;  // no address besides the loopback
        // The position in the table gives each case its own record, registro-0.txt for the first,
        // so bytes from another case cannot mix in.
        Escucha e(c.host, tmp_.filePath(QStringLiteral("registro-%1.txt").arg(&c - casos)));
        notes::AjustesCorreo a;
        a.servidor = c.host;
        a.puerto = e.port();
        a.ssl = c.ssl;
        a.tls = c.tls;
        notes::CredencialCorreo cred;
        cred.usuario = QStringLiteral("ana@orvane.test");
        cred.clave = clave;
        const notes::EnvioCorreo r = notes::enviarCorreo(a, cred, m);
        // The record is complete only after the listener has ended, so it is stopped before
        // anything is compared.
        const QByteArray sent = e.stop();
        // Proves that the client did reach the listener; without it, a missing AUTH could just
        // mean that there was no connection.
        EXPECT_TRUE(sent.contains("EHLO")) << sent.toStdString();
        // One connection for the dispatch.
        EXPECT_EQ(sent.count("--- fin de la conexion ---"), 1) << sent.toStdString();
        if (c.entrega) {
            EXPECT_EQ(r.resultado, notes::ResultadoEnvio::Enviado) << r.error.toStdString();
            EXPECT_EQ(sent.count("AUTH "), 1) << sent.toStdString();
            EXPECT_TRUE(sent.contains("DATA")) << sent.toStdString();
        } else {
            EXPECT_EQ(r.resultado, notes::ResultadoEnvio::SinConexion);
            EXPECT_FALSE(sent.contains("AUTH")) << sent.toStdString();
            for (const QByteArray& secret : secrets) EXPECT_FALSE(sent.contains(secret)) << sent.toStdString();
            EXPECT_FALSE(r.error.contains("clave-ana"));
            // Only with both settings off does the error have to point to them; in the other
            // refused case USETLS is already on.
            if (!c.tls) {
                EXPECT_TRUE(r.error.contains("USEASSL") && r.error.contains("USETLS")) << r.error.toStdString();
            }
        }
    }
}

}  // namespace
