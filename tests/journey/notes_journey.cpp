// Notes as a clerk keeps them: the notes window from the report form, a note
// with a file chosen through the file chooser, a file that is not there,
// printing, and the note deleted with its files. And a label link clicked.
#include "journey.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QPointer>
#include <QMessageBox>
#include <QScreen>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <signal.h>
#include <sys/types.h>

namespace journey {
namespace {

// Clerk journeys through the notes window and a label link, driven by clicks and keys on the real
// form and checked against the screen, the database and files on disk. The fixture adds lookups by
// what a person sees: a navigator button by its hint, a grid column by its title. Work inside a
// modal window goes into the second lambda of withModal, where the clicks depend on the state the
// earlier ones left. MailServer gives the mailing test something to deliver to.
class NotesJourney : public Journey {
protected:
    // A navigator's button by its hint ("Insertar", "Aplicar", "Borrar" ...).
    QAbstractButton* navButton(QWidget* window, const char* navigator, const char* hint) {
        // The navigator is found first because the notes window has two of them, DBNvgNotas and
        // KNavegador2, and both have buttons hinted "Insertar" and "Aplicar".
        QWidget* nav = window->findChild<QWidget*>(QString::fromLatin1(navigator));
        if (!nav) return nullptr;
        // The hint must match exactly and hidden buttons are passed over. Null therefore means a
        // missing navigator, a missing button or one that is not showing, and callers assert on it
        // before clicking.
        for (QToolButton* b : nav->findChildren<QToolButton*>())
            if (b->toolTip() == QString::fromUtf8(hint) && b->isVisible()) return b;
        return nullptr;
    }
    // Clicks a cell of a grid by row and field title.
    QModelIndex cell(QTableView* grid, int row, const QString& title) {
        // This only looks the cell up by its column title, where the first exact match wins. The
        // caller does the clicking, through visualRect on the grid's viewport.
        for (int c = 0; c < grid->model()->columnCount(); ++c)
            if (grid->model()->headerData(c, Qt::Horizontal).toString() == title) return grid->model()->index(row, c);
        // An invalid index means no column has that title, or that the row is out of range for the
        // model.
        return {};
    }
    // Titles come in the model's column order, so comparing the result with a list checks the
    // names, their number and their order at once.
    QStringList titles(QTableView* grid) {
        QStringList out;
        for (int c = 0; c < grid->model()->columnCount(); ++c) out << grid->model()->headerData(c, Qt::Horizontal).toString();
        return out;
    }
};

TEST_F(NotesJourney, ANoteWithAFileIsKeptPrintedAndDeleted) {
    const QString file = dir_.filePath(QStringLiteral("embargo-juzgado-12.pdf"));
    {
        // The inner block matters: the QFile is flushed and closed at its end, so the content is
        // on disk before the program is asked to use the path.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("%PDF-1.4\n% orden de embargo\n");
    }
    const QString printed = dir_.filePath(QStringLiteral("nota.pdf"));
    // Names the file in which the printed note is expected. The print step below waits for this
    // same path to gain content.
    qputenv("ZOR_NOTA_PDF", QFile::encodeName(printed));
    ASSERT_TRUE(openProgram("NOMINA", QStringLiteral("1C0000S")));
    const QString subject = QStringLiteral("Revisar embargos de marzo");
    // A QPointer turns null when the window is destroyed, so the check after the modal call never
    // touches a dead widget.
    QPointer<QWidget> notesWindow;

    // The first lambda opens the window, the second works in it while it is modal. A failed ASSERT
    // in the second returns from that lambda alone, not from the test, and skips the Escape at its
    // end.
    ASSERT_TRUE(withModal(
        [&] { click(need(QStringLiteral("NotasOrvane"))); },
        [&](QWidget* notes) {
            EXPECT_EQ(notes->objectName(), QStringLiteral("FrmNotas"));
            shot("notes-open");
            // Open and alive: centred, its controls enabled, both tool buttons with pictures.
            EXPECT_NE(notes->frameGeometry().topLeft(), QPoint(0, 0));
            const QRect host = hostWindow()->frameGeometry();
            // Only the horizontal centre is compared, within 40 pixels either way: with the host
            // centred at x = 600, a notes window centred from 560 to 640 passes.
            EXPECT_LE(std::abs(notes->frameGeometry().center().x() - host.center().x()), 40);
            EXPECT_TRUE(notes->isEnabled());
            for (const char* b : {"SpdBttnGrilla", "SpeedButton1"}) {
                auto* tb = notes->findChild<QToolButton*>(QString::fromLatin1(b));
                ASSERT_NE(tb, nullptr) << b;
                EXPECT_FALSE(tb->icon().isNull()) << b << " has no picture";
            }
            // "+" starts a note; the subject takes typing.
            QAbstractButton* insert = navButton(notes, "DBNvgNotas", "Insertar");
            ASSERT_NE(insert, nullptr);
            EXPECT_TRUE(insert->isEnabled());
            click(insert);
            auto* tema = notes->findChild<QLineEdit*>(QStringLiteral("DBETEM_NOTA"));
            ASSERT_NE(tema, nullptr);
            // Insert has to make the edit writable first; keys sent to a disabled or read-only
            // edit would be lost.
            J_WAIT(tema->isEnabled() && !tema->isReadOnly(), "subject editable");
            fill(tema, subject);
            EXPECT_EQ(tema->text(), subject);
            shot("note-typed");
            QAbstractButton* post = navButton(notes, "DBNvgNotas", "Aplicar");
            ASSERT_NE(post, nullptr);
            click(post);
            // Aplicar going disabled is the sign that the edit is over, so the database is queried
            // only after it.
            J_WAIT(!post->isEnabled(), "note stored");
            // Exactly one row is expected, so the subject must be used by no other note in this
            // database. The other test uses a different subject for its own note. The text is
            // joined into the SQL as it stands and must hold no apostrophe.
            EXPECT_EQ(srv_->queryValue("SELECT COUNT(*) FROM GN_NOTAS WHERE TEM_NOTA = '" + subject.toStdString() + "'"), "1");

            // The list view shows the note's columns in their order.
            auto* list = notes->findChild<QTableView*>(QStringLiteral("DBGrid1"));
            ASSERT_NE(list, nullptr);
            EXPECT_EQ(titles(list), (QStringList{"Tema Nota", "Alerta", "Fecha Alerta", "Cumplio Alerta", "Prioridad Alerta",
                                                 "Correo Alerta", "Fecha Nota", "Nota Uno", "Nota Dos", "Nota Tres", "Nota Cuatro",
                                                 "Nota Cinco"}));

            // A file through the chooser of the path's ellipsis.
            auto* pages = notes->findChild<QTabWidget*>(QStringLiteral("PgeCtrlNotas"));
            ASSERT_NE(pages, nullptr);
            // indexOf returns -1 for a page that was not found. The assertion below stops that
            // value before it reaches tabRect.
            const int archivos = pages->indexOf(notes->findChild<QWidget*>(QStringLiteral("TbShtArchivos")));
            ASSERT_GE(archivos, 0);
            // The tab is clicked where it is drawn and was found by its page widget, so a changed
            // caption does not break this step.
            clickAt(pages->tabBar(), pages->tabBar()->tabRect(archivos).center());
            J_WAIT(pages->currentIndex() == archivos, "files page");
            auto* files = notes->findChild<QTableView*>(QStringLiteral("DBGrid2"));
            ASSERT_NE(files, nullptr);
            QAbstractButton* addFile = navButton(notes, "KNavegador2", "Insertar");
            ASSERT_NE(addFile, nullptr);
            click(addFile);
            // The cells below are addressed as row 0, which is right only while the note has this
            // single file.
            J_WAIT(files->model()->rowCount() == 1, "a file row");
            EXPECT_EQ(titles(files), (QStringList{"Descripción", "Archivos"})) << "the file grid shows only description and path";
            const QModelIndex desc = cell(files, 0, QStringLiteral("Descripción"));
            clickAt(files->viewport(), files->visualRect(desc).center());
            typeText(QStringLiteral("Orden del juzgado"));
            // Either state will do: the text already in the model, or still in the open editor,
            // since a cell's text normally reaches the model only when its editor commits. The
            // model's value is trimmed, the editor's is compared as typed.
            J_WAIT(files->model()->data(desc).toString().trimmed() == QStringLiteral("Orden del juzgado") ||
                       (QApplication::focusWidget() && qobject_cast<QLineEdit*>(QApplication::focusWidget()) &&
                        qobject_cast<QLineEdit*>(QApplication::focusWidget())->text() == QStringLiteral("Orden del juzgado")),
                   "the description typed");
            // Tab leaves the description's editor, so its text is committed before the path cell
            // is opened.
            key(Qt::Key_Tab);
            const QModelIndex path = cell(files, 0, QStringLiteral("Archivos"));
            ASSERT_TRUE(path.isValid());
            clickAt(files->viewport(), files->visualRect(path).center());
            // F2 is Qt's key for editing the current cell, which the click just before has chosen.
            // The ellipsis button is looked for only after this.
            key(Qt::Key_F2);
            QToolButton* ellipsis = nullptr;
            // The assignment sits inside the condition, so each check searches again and the
            // pointer ends up on the button that was found visible.
            J_WAIT((ellipsis = files->findChild<QToolButton*>(QStringLiteral("BotonElipsis"))) && ellipsis->isVisible(), "the path's ellipsis");
            shot("file-ellipsis");
            // A modal window inside a modal window: the chooser has to close before the work in
            // the notes window goes on.
            ASSERT_TRUE(withModal([&] { click(ellipsis); },
                                  [&](QWidget* chooser) {
                                      shot("file-chooser");
                                      // "fileNameEdit" is the name box of Qt's own file dialog. A
                                      // native chooser has no such child, and the assertion below
                                      // would fail.
                                      auto* name = chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                                      ASSERT_NE(name, nullptr);
                                      fill(name, file);
                                      key(Qt::Key_Return);
                                  },
                                  QStringLiteral("file chooser")));
            J_WAIT(files->model()->data(path).toString().trimmed() == file, "the chosen path in the grid");
            QAbstractButton* postFile = navButton(notes, "KNavegador2", "Aplicar");
            ASSERT_NE(postFile, nullptr);
            // The row may already be stored by leaving the cell, in which case Aplicar is disabled
            // and there is nothing to click. The wait on the database below covers both ways.
            if (postFile->isEnabled()) click(postFile);
            J_WAIT(srv_->queryValue("SELECT COUNT(*) FROM GN_NFILE WHERE RUT_FILE = '" + file.toStdString() + "'") == "1", "file row stored");
            shot("file-stored");

            // The file gone from the disk: opening it says so, once.
            clearBoxes();
            // Renaming rather than deleting keeps the content, and the assertion makes sure the
            // file is really gone before the program tries to open it.
            ASSERT_TRUE(QFile::rename(file, file + QStringLiteral(".movido")));
            ASSERT_TRUE(withMessage([&] { click(notes->findChild<QWidget*>(QStringLiteral("BitBtnAbrir"))); },
                                    QStringLiteral("Error al Abrir el Archivo: "), {}, QStringLiteral("missing-file")));
            // The count starts from the clearBoxes call above, so a second showing of the same
            // message would make it 2 and fail.
            EXPECT_EQ(boxesWith(QStringLiteral("Error al Abrir el Archivo: ")), 1);
            // The file goes back to its stored path before the note is printed and deleted.
            ASSERT_TRUE(QFile::rename(file + QStringLiteral(".movido"), file));

            // Printed.
            click(notes->findChild<QToolButton*>(QStringLiteral("SpeedButton1")));
            // A new QFileInfo is built for each check because one object may cache its size. A
            // missing file also reports size 0, so one condition covers both absent and still
            // empty.
            J_WAIT(QFileInfo(printed).size() > 0, "the printed note");

            // Deleted with its files, after both questions.
            clearBoxes();
            QAbstractButton* del = navButton(notes, "DBNvgNotas", "Borrar");
            ASSERT_NE(del, nullptr);
            // Two questions follow one click, and the answers are listed in the order the
            // questions come: first the record, then its files.
            ASSERT_TRUE(withModals([&] { click(del); },
                                   {answerMessage(QStringLiteral("Desea Eliminar el Registro?"), QStringLiteral("Sí"),
                                                  QStringLiteral("delete-question")),
                                    answerMessage(QStringLiteral("contiene archivos asociados"), QStringLiteral("Sí"),
                                                  QStringLiteral("delete-files-question"))},
                                   QStringLiteral("delete questions")));
            J_WAIT(srv_->queryValue("SELECT COUNT(*) FROM GN_NOTAS WHERE TEM_NOTA = '" + subject.toStdString() + "'") == "0",
                   "note deleted");
            // Looked up once, without waiting: the file's row must already be gone when the note's
            // row is. This is what shows that no file row is left behind without its note.
            EXPECT_EQ(srv_->queryValue("SELECT COUNT(*) FROM GN_NFILE WHERE RUT_FILE = '" + file.toStdString() + "'"), "0");
            // Both questions and nothing else: a further message during the deletion would raise
            // the count above 2.
            EXPECT_EQ(boxes().size(), 2u);
            shot("deleted");
            // Escape closes the window (once this answer returns to its loop).
            notesWindow = notes;
            key(Qt::Key_Escape);
        },
        QStringLiteral("notes window")));
    EXPECT_GT(QFileInfo(printed).size(), 0);
    // Closed may mean destroyed or only hidden, so either state passes.
    EXPECT_TRUE(notesWindow.isNull() || !notesWindow->isVisible()) << "Escape did not close the notes window";
}

// A mail server on the loopback for one journey: smtp_server.py in plain
// mode (the log-in in plain text is allowed on the loopback), taking one
// mailbox's log-in; every message lands in `folder` as <n>.eml.
class MailServer {
public:
    // Returns true only once the server has reported its port. Otherwise it returns false with the
    // reason in `error`, which must not be null.
    bool start(const QString& folder, const QString& login, const QString& password, QString* error) {
        folder_ = folder;
        // The folder must exist first, as openssl writes the key and certificate into it and the
        // server is then given the same folder.
        QDir().mkpath(folder);
        const QString key = folder + QStringLiteral("/servidor.key"), cert = folder + QStringLiteral("/servidor.pem");
        QProcess ssl;
        ssl.start(QStringLiteral("openssl"), {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert, "-days",
                                              "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
        // waitForFinished is also false when openssl could not be started, so a machine without it
        // ends here too, with little or no text after the prefix.
        if (!ssl.waitForFinished(30000) || ssl.exitCode() != 0) {
            *error = QStringLiteral("openssl: ") + QString::fromLocal8Bit(ssl.readAllStandardError());
            return false;
        }
        // The script takes its arguments by position: folder, certificate, key, mode, login,
        // password. Certificate and key are passed in plain mode as well, to keep the later
        // positions right.
        p_.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(ZOR_JOURNEY_SMTP), folder, cert, key, QStringLiteral("plain"), login, password});
        // The 20 seconds are counted anew for each piece of output, not for the whole start. The
        // loop also ends when the process exits without having given a port.
        while (p_.waitForReadyRead(20000)) {
            // Only whole lines are read; a half-arrived line stays in the buffer until the rest
            // comes, so a port number is never cut short.
            while (p_.canReadLine()) {
                const QByteArray l = p_.readLine().trimmed();
                if (l.startsWith("PORT ")) {
                    // For "PORT 40123", skipping the five characters of "PORT " leaves 40123. The
                    // test needs this number for the mail settings it writes.
                    port_ = l.mid(5).toInt();
                    return true;
                }
            }
        }
        *error = QStringLiteral("the mail server did not start: ") + QString::fromLocal8Bit(p_.readAllStandardError());
        return false;
    }
    // Closing the server's standard input is the request to end. It has 10 seconds to comply, then
    // it is killed and waited for, so that the QProcess member is not destroyed with its process
    // still running.
    ~MailServer() {
        if (p_.state() == QProcess::NotRunning) return;
        p_.closeWriteChannel();
        if (!p_.waitForFinished(10000)) p_.kill(), p_.waitForFinished(5000);
    }
    int port() const { return port_; }
    // The folder is listed on each call, so this can be polled in a wait. The key and certificate
    // in the same folder do not count, as only *.eml is matched.
    int messages() const { return int(QDir(folder_).entryList({QStringLiteral("*.eml")}).size()); }
    // The message as parse_mail.py reads it: subject, from, to, body, files.
    QJsonObject message(int n) const {
        // The parser script is taken from the directory of the server script. On failure or
        // timeout the result is an empty object, whose fields read as empty text, so the caller's
        // comparisons fail instead of crashing.
        QProcess p;
        p.start(QStringLiteral("/usr/bin/python3"), {QFileInfo(QStringLiteral(ZOR_JOURNEY_SMTP)).dir().filePath(QStringLiteral("parse_mail.py")),
                                                     folder_ + QStringLiteral("/%1.eml").arg(n)});
        if (!p.waitForFinished(30000) || p.exitCode() != 0) return {};
        return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    }

private:
    QProcess p_;
    QString folder_;
    int port_ = 0;
};

// A note with a file, mailed: the alert and its mail ticked, Aplicar, and
// the mail server receives the note under its subject with the file.
TEST_F(NotesJourney, ANoteIsMailedWithItsFile) {
    const QString file = dir_.filePath(QStringLiteral("libranza-03.txt"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("libranza de marzo");
    }
    // Declared in the test's own scope, so the server outlives the notes window and is still there
    // for the checks at the end.
    MailServer mail;
    QString error;
    ASSERT_TRUE(mail.start(dir_.filePath(QStringLiteral("correo")), QStringLiteral("nomina@orvane.test"),
                           QStringLiteral("clave-nomina"), &error))
        << error.toStdString();
    // The suite's mail settings and the user's mailbox, as the administrator leaves them.
    const QString ini = dir_.filePath(QStringLiteral("suite/Orvane/Version/Textos.ini"));
    QDir().mkpath(QFileInfo(ini).path());
    {
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Written after the server has started, since only then is the port known, and before the
        // program is opened. SSL and TLS are off to match the server's plain mode.
        f.write(QStringLiteral("[CORREO]\r\nSERVIDOR=127.0.0.1\r\nPORT=%1\r\nUSEASSL=N\r\nUSETLS=N\r\nUSEAEXCHANGE=N\r\n")
                    .arg(mail.port())
                    .toUtf8());
    }
    // Mailbox and password must be the same pair the server was started with, or its log-in would
    // not match.
    srv_->execSql("UPDATE GN_USUAR SET USU_MBOX = 'nomina@orvane.test', PAS_MBOX = 'clave-nomina' WHERE COD_USUA = 'NOMINA'");
    // The database connection is shared by the suite's tests. Undoing the update in a destructor
    // covers every way out of the test, including the early return of a failed ASSERT.
    struct Restore {
        ~Restore() { srv_->execSql("UPDATE GN_USUAR SET USU_MBOX = NULL, PAS_MBOX = NULL WHERE COD_USUA = 'NOMINA'"); }
    } restore;

    ASSERT_TRUE(openProgram("NOMINA", QStringLiteral("1C0000S")));
    const QString subject = QStringLiteral("Libranza de marzo por enviar");
    ASSERT_TRUE(withModal(
        [&] { click(need(QStringLiteral("NotasOrvane"))); },
        [&](QWidget* notes) {
            QAbstractButton* insert = navButton(notes, "DBNvgNotas", "Insertar");
            ASSERT_NE(insert, nullptr);
            click(insert);
            auto* tema = notes->findChild<QLineEdit*>(QStringLiteral("DBETEM_NOTA"));
            ASSERT_NE(tema, nullptr);
            J_WAIT(tema->isEnabled() && !tema->isReadOnly(), "subject editable");
            fill(tema, subject);
            QAbstractButton* post = navButton(notes, "DBNvgNotas", "Aplicar");
            ASSERT_NE(post, nullptr);
            click(post);
            J_WAIT(!post->isEnabled(), "note stored");
            // Also the starting point for the later count: the one message expected at the end
            // must come from the second Aplicar.
            EXPECT_EQ(mail.messages(), 0) << "a note without its mail ticked was mailed";

            // The file to attach.
            auto* pages = notes->findChild<QTabWidget*>(QStringLiteral("PgeCtrlNotas"));
            ASSERT_NE(pages, nullptr);
            const int archivos = pages->indexOf(notes->findChild<QWidget*>(QStringLiteral("TbShtArchivos")));
            const int nota = pages->indexOf(notes->findChild<QWidget*>(QStringLiteral("TbShtNotas")));
            ASSERT_GE(archivos, 0);
            ASSERT_GE(nota, 0);
            clickAt(pages->tabBar(), pages->tabBar()->tabRect(archivos).center());
            J_WAIT(pages->currentIndex() == archivos, "files page");
            auto* files = notes->findChild<QTableView*>(QStringLiteral("DBGrid2"));
            ASSERT_NE(files, nullptr);
            QAbstractButton* addFile = navButton(notes, "KNavegador2", "Insertar");
            ASSERT_NE(addFile, nullptr);
            click(addFile);
            J_WAIT(files->model()->rowCount() == 1, "a file row");
            const QModelIndex desc = cell(files, 0, QStringLiteral("Descripción"));
            clickAt(files->viewport(), files->visualRect(desc).center());
            typeText(QStringLiteral("Libranza"));
            key(Qt::Key_Tab);
            const QModelIndex path = cell(files, 0, QStringLiteral("Archivos"));
            ASSERT_TRUE(path.isValid());
            clickAt(files->viewport(), files->visualRect(path).center());
            // The wait that follows asks for a line edit that has the focus and lies inside the
            // grid, because the subject box is a line edit too and the path must not be typed
            // there.
            key(Qt::Key_F2);
            // The path typed into the cell (the chooser is the other way, in the journey above).
            J_WAIT(qobject_cast<QLineEdit*>(QApplication::focusWidget()) && files->isAncestorOf(QApplication::focusWidget()),
                   "the path's editor");
            // Selects whatever the editor already holds, so the typed path replaces it instead of
            // being added to it.
            key(Qt::Key_A, Qt::ControlModifier);
            typeText(file);
            key(Qt::Key_Return);
            J_WAIT(files->model()->data(path).toString().trimmed() == file, "the chosen path in the grid");
            QAbstractButton* postFile = navButton(notes, "KNavegador2", "Aplicar");
            ASSERT_NE(postFile, nullptr);
            if (postFile->isEnabled()) click(postFile);
            J_WAIT(srv_->queryValue("SELECT COUNT(*) FROM GN_NFILE WHERE RUT_FILE = '" + file.toStdString() + "'") == "1",
                   "file row stored");

            // Back on the note: the alert with its date, its mail ticked, Aplicar.
            clickAt(pages->tabBar(), pages->tabBar()->tabRect(nota).center());
            J_WAIT(pages->currentIndex() == nota, "note page");
            auto* alerta = notes->findChild<QCheckBox*>(QStringLiteral("DBChckBxAlerta"));
            auto* correo = notes->findChild<QCheckBox*>(QStringLiteral("DBChckBxCorreo"));
            auto* fecha = notes->findChild<QLineEdit*>(QStringLiteral("DBEFEC_ALER"));
            ASSERT_NE(alerta, nullptr);
            ASSERT_NE(correo, nullptr);
            ASSERT_NE(fecha, nullptr);
            EXPECT_FALSE(correo->isEnabled()) << "the mail is ticked only for an alert";
            click(alerta);
            // The mail box and the date open up with the alert, so both are waited for; a click on
            // a disabled check box would do nothing.
            J_WAIT(alerta->isChecked() && correo->isEnabled() && fecha->isEnabled(), "alert ticked");
            fill(fecha, QStringLiteral("06/05/2030"));
            click(correo);
            J_WAIT(correo->isChecked(), "mail ticked");
            shot("mail-ticked");
            // `post` is the note's own Aplicar, disabled since the first store. Its coming back
            // shows that the ticks and the date have put the stored note into edit again.
            J_WAIT(post->isEnabled(), "the note in edit");
            click(post);
            // The mail is awaited first and the button after it, so the window is closed only when
            // both the sending and the storing are done.
            J_WAIT(mail.messages() == 1, "the mail received");
            J_WAIT(!post->isEnabled(), "note stored with its mail");
            shot("mailed");
            key(Qt::Key_Escape);
        },
        QStringLiteral("notes window")));
    // boxes().front() is reached only when the expectation fails, that is, when there is a box to
    // show; Google Test evaluates the streamed text on failure only.
    EXPECT_TRUE(boxes().empty()) << boxes().front().text.toStdString();
    // Counted again after the window has closed: the wait above was content with the first
    // message, while a second one sent afterwards would show here.
    ASSERT_EQ(mail.messages(), 1);
    const QJsonObject m = mail.message(1);
    EXPECT_EQ(m.value(QStringLiteral("subject")).toString(), subject);
    // The sender may carry a display name around the address, so it is searched; the recipient
    // must be the bare address. Both are the user's own mailbox.
    EXPECT_TRUE(m.value(QStringLiteral("from")).toString().contains(QStringLiteral("nomina@orvane.test")));
    EXPECT_EQ(m.value(QStringLiteral("to")).toString(), QStringLiteral("nomina@orvane.test"));
    const QJsonArray attached = m.value(QStringLiteral("files")).toArray();
    ASSERT_EQ(attached.size(), 1);
    // Each entry of `files` is a pair: the name at 0, without its directory, and the content at 1.
    // Here that is "libranza-03.txt" and the text written at the start.
    EXPECT_EQ(attached.at(0).toArray().at(0).toString(), QFileInfo(file).fileName());
    EXPECT_EQ(attached.at(0).toArray().at(1).toString(), QStringLiteral("libranza de marzo"));
}

// A label of the form is a link: a click opens the program behind it (the
// demo's stand-in) with the filter of the current record.
TEST_F(NotesJourney, ALabelLinkOpensItsProgramWithTheFilter) {
    const QString log = dir_.filePath(QStringLiteral("programas.txt"));
    const QString pidFile = dir_.filePath(QStringLiteral("programa.pid"));
    // Set in this process, so that a program started from it can inherit both paths. The test
    // reads the two files back after the click.
    qputenv("ZOR_PROGRAMA_REGISTRO", QFile::encodeName(log));
    qputenv("ZOR_PROGRAMA_PID", QFile::encodeName(pidFile));
    ASSERT_TRUE(openProgram("NOMINA", QStringLiteral("1C0000S")));
    auto* code = qobject_cast<QLineEdit*>(need(QStringLiteral("EdtCodCont")));
    ASSERT_NE(code, nullptr);
    fill(code, QStringLiteral("1"));
    key(Qt::Key_Tab);
    auto* name = qobject_cast<QLineEdit*>(need(QStringLiteral("EdtNomCont")));
    // The name appears once the code has been looked up, so waiting for it makes sure the form has
    // taken the code before the link builds its filter from it.
    J_WAIT(!name->text().isEmpty(), "accounting name");
    QWidget* label = need(QStringLiteral("LblConta"));
    ASSERT_NE(label, nullptr);
    click(label);
    J_WAIT(QFileInfo(log).size() > 0, "the program behind Contabilización started");
    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The line begins with the program's name and a tab, and the filter with its field COD_CONT is
    // looked for in the same line.
    const QString line = QString::fromUtf8(f.readAll()).trimmed();
    EXPECT_TRUE(line.startsWith(QStringLiteral("KNmNccon\t"))) << line.toStdString();
    EXPECT_TRUE(line.contains(QStringLiteral("COD_CONT"))) << line.toStdString();
    EXPECT_TRUE(line.contains(QStringLiteral("1"))) << line.toStdString();
    shot("program-opened");
    // The program outlives the click, as it does for a user; its window must
    // not stay on the display over the journeys that follow.
    QFile pf(pidFile);
    ASSERT_TRUE(pf.open(QIODevice::ReadOnly));
    // The file's text is trimmed of its line end before conversion. Text that is not a number
    // converts to 0.
    const pid_t pid = pid_t(pf.readAll().trimmed().toLongLong());
    // This check has to come before the signal: kill with 0 would reach the test's own process
    // group, and a negative number would reach a whole group or more.
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    // Signal 0 delivers nothing and only asks whether the process exists. A process that has ended
    // still counts as existing until its parent has collected it, hence a wait and not a single
    // check.
    J_WAIT(::kill(pid, 0) != 0, "the program ended");
}

}  // namespace
}  // namespace journey
