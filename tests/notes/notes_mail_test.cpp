// Mail dispatch of a stored note against a real SMTP server started by the
// test on a free loopback port: STARTTLS and implicit TLS with a certificate
// made here, a sender without mailbox, an unreachable server, a recipient
// without mailbox and a certificate nobody vouches for. The note stays stored.
#include "notes_support.h"

#include "platform/os/os.h"
#include "platform/rtl/datetime.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

using namespace notestest;
using notes::TFrmNotas;

namespace {

const QString kPython = QStringLiteral("/usr/bin/python3");
const QString kDir = QStringLiteral(ZOR_NOTES_TEST_DIR);

bool run(const QString& prog, const QStringList& args, QByteArray* out = nullptr) {
    QProcess p;
    p.start(prog, args);
    if (!p.waitForFinished(30000) || p.exitCode() != 0) return false;
    if (out) *out = p.readAllStandardOutput();
    return true;
}

class Correo : public NotesTest {
protected:
    void SetUp() override {
        NotesTest::SetUp();
        ASSERT_TRUE(tmp_.isValid());
        root_ = tmp_.filePath("suite");
        QDir().mkpath(root_ + "/Orvane/Version");
        os::setSuiteRoot(root_);
        mail_ = tmp_.filePath("mail");
        QDir().mkpath(mail_);
        const auto cert = [this](const QString& name) {
            return run("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", tmp_.filePath(name + ".key"), "-out",
                                   tmp_.filePath(name + ".pem"), "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                                   "subjectAltName=IP:127.0.0.1,DNS:localhost"});
        };
        ASSERT_TRUE(cert("servidor"));
        ASSERT_TRUE(cert("otra"));
        for (const char* n : {"a.txt", "b ñ.txt"}) {
            QFile f(tmp_.filePath(n));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(QByteArray("contenido de ") + n);
        }
    }
    void TearDown() override {
        if (smtp_.state() != QProcess::NotRunning) {
            smtp_.closeWriteChannel();
            if (!smtp_.waitForFinished(10000)) smtp_.kill();
        }
        os::setSuiteRoot(QString());
        NotesTest::TearDown();
    }
    int startSmtp(const QString& mode) {
        smtp_.start(kPython, {kDir + "/smtp_server.py", mail_, tmp_.filePath("servidor.pem"), tmp_.filePath("servidor.key"), mode,
                              "ana@orvane.test", "clave-ana"});
        while (smtp_.waitForReadyRead(20000)) {
            if (smtp_.canReadLine()) {
                const QByteArray l = smtp_.readLine().trimmed();
                if (l.startsWith("PORT ")) return l.mid(5).toInt();
            }
        }
        ADD_FAILURE() << "the SMTP server did not start: " << smtp_.readAllStandardError().toStdString();
        return 0;
    }
    void settings(int port, bool ssl, bool tls, const QString& ca) {
        QFile f(root_ + "/Orvane/Version/Textos.ini");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("[CORREO]\r\nSERVIDOR=127.0.0.1\r\nPORT=%1\r\nUSEASSL=%2\r\nUSETLS=%3\r\nUSEAEXCHANGE=N\r\nCAFILE=%4\r\n")
                    .arg(port).arg(ssl ? "S" : "N", tls ? "S" : "N", ca).toUtf8());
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
        EXPECT_EQ(q("SELECT TEM_NOTA FROM GN_NOTAS WHERE RMT_NOTA = 1"), "Revisar descuento");
        EXPECT_EQ(q("SELECT COUNT(*) FROM GN_NFILE"), "2");
    }
    nlohmann::json received(int n = 1) {
        QByteArray out;
        EXPECT_TRUE(run(kPython, {kDir + "/parse_mail.py", mail_ + QStringLiteral("/%1.eml").arg(n)}, &out));
        return nlohmann::json::parse(out.toStdString(), nullptr, false);
    }
    int messages() { return int(QDir(mail_).entryList({"*.eml"}).size()); }

    QTemporaryDir tmp_;
    QString root_, mail_;
    QProcess smtp_;
};

void checkMessage(const nlohmann::json& m, const QString& dir) {
    EXPECT_EQ(m["subject"], "Revisar descuento");
    EXPECT_NE(m["from"].get<std::string>().find("ana@orvane.test"), std::string::npos);
    EXPECT_EQ(m["to"], "beto@orvane.test");
    const std::vector<std::string> body = m["body"];
    const std::vector<std::string> esperado{"", "Fecha: " + rtl::dateTimeToStr(rtl::encodeDate(2030, 5, 6)).toStdString(),
                                            "Prioridad: Media", "", "3: tercera línea", "Texto: ", "libre", "",
                                            "Archivo: a.txt", "desc a.txt", "Archivo: b ñ.txt", "desc b ñ.txt"};
    EXPECT_EQ(body, esperado);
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
    EXPECT_TRUE(env.readAll().startsWith("ana@orvane.test\nbeto@orvane.test\n"));
}

TEST_F(Correo, ImplicitTlsDeliversTheNote) {
    const int port = startSmtp("implicit");
    settings(port, true, false, tmp_.filePath("servidor.pem"));
    guardarNota("ANA", "BETO");
    ASSERT_EQ(messages(), 1);
    checkMessage(received(), tmp_.path());
}

TEST_F(Correo, SenderWithoutMailboxSendsNothingAndShowsNothing) {
    const int port = startSmtp("starttls");
    settings(port, false, true, tmp_.filePath("servidor.pem"));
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
        int port = 1;
        if (c.arrancar) port = startSmtp("starttls");
        settings(port, false, true, tmp_.filePath(c.certificado));
        QString shown;
        vcl::ModalHooks::expect(c.mensaje.left(20), [&shown](QWidget*) {});
        guardarNota("ANA", c.alterno);
        const auto texts = vcl::ModalHooks::shownTexts();
        ASSERT_FALSE(texts.isEmpty());
        EXPECT_TRUE(texts.last().startsWith(c.mensaje)) << texts.last().toStdString();
        EXPECT_FALSE(texts.last().contains("clave-ana"));
        EXPECT_EQ(messages(), 0);
        if (smtp_.state() != QProcess::NotRunning) {
            smtp_.closeWriteChannel();
            smtp_.waitForFinished(10000);
        }
    }
}

}  // namespace
