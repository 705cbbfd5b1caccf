// zorprograma: the demo's stand-in for the suite programs that the label
// links open (KNmNccon, KNmTProt, KBiEmple ...). The demo catalogue starts it
// as "zorprograma <code>"; the link adds the filter of the current record as
// the last argument. It shows both, so a click on a label visibly opens the
// program with the filter it was given.
//
// With ZOR_PROGRAMA_REGISTRO set, once its window is on screen it appends
// "<code><TAB><filter>" as one line to that file (scripts and tests read it).
// With ZOR_PROGRAMA_PID set, it writes its process id to that file, so that
// whoever started it (a test) can end it.
#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const QString code = args.size() >= 2 ? args.first() : QStringLiteral("(sin programa)");
    const QString filter = args.isEmpty() ? QString() : args.last();

    QWidget window;
    window.setObjectName(QStringLiteral("ZorPrograma"));
    window.setWindowTitle(QStringLiteral("Orvane - %1").arg(code));
    auto* layout = new QVBoxLayout(&window);
    auto* title = new QLabel(QStringLiteral("Programa %1").arg(code));
    QFont big = title->font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() * 1.4);
    title->setFont(big);
    layout->addWidget(title);
    auto* form = new QFormLayout;
    auto* filterEdit = new QLineEdit(filter.isEmpty() ? QStringLiteral("(sin filtro)") : filter);
    filterEdit->setObjectName(QStringLiteral("Filtro"));
    filterEdit->setReadOnly(true);
    filterEdit->setMinimumWidth(360);
    form->addRow(QStringLiteral("Filtro recibido:"), filterEdit);
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("Cerrar"));
    QObject::connect(buttons, &QDialogButtonBox::rejected, &window, &QWidget::close);
    layout->addWidget(buttons);
    window.show();

    const QByteArray log = qgetenv("ZOR_PROGRAMA_REGISTRO");
    if (!log.isEmpty())
        QTimer::singleShot(0, &window, [&] {
            QFile f(QString::fromLocal8Bit(log));
            if (f.open(QIODevice::Append | QIODevice::Text)) f.write((code + QLatin1Char('\t') + filter + QLatin1Char('\n')).toUtf8());
        });
    const QByteArray pidFile = qgetenv("ZOR_PROGRAMA_PID");
    if (!pidFile.isEmpty()) {
        QFile f(QString::fromLocal8Bit(pidFile));
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) f.write(QByteArray::number(app.applicationPid()));
    }
    return app.exec();
}
